#!/usr/bin/env bash
# Checks the README's packaging command whatever ran before it: after the test command alone it
# builds the release folder build/main itself (never build/test), as the version the package is
# named by; a package of programs built as another version is refused with a clear message. Runs
# in a scratch copy of the repository's layout with apt-get, dpkg-query, npm and cmake replaced by
# stubs; the cmake stub writes the version header and programs a real build would.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testing/set_up_repo.sh
. "$here/testing/set_up_repo.sh"
unset KORVEL_BUILD_DIR KORVEL_CMAKE_ARGS KORVEL_BUILD_VERSION
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-package-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/repo/scripts" "$work/bin" "$work/repo/desktop/context/icons"
cp "$here/install-deps.sh" "$here/build.sh" "$here/package-release.sh" "$work/repo/scripts/"
echo png >"$work/repo/desktop/context/icons/128x128.png"
for tool in apt-get npm; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
done
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for arg in "$@"; do
  case "$arg" in -*) ;; *) echo "install ok installed" ;; esac
done
EOF
# cmake: a configure writes the version header (the project's version unless -DKORVEL_VERSION says
# otherwise, kept from the last configure as the cache would); a build writes programs that print
# the version they were built as.
cat >"$work/bin/cmake" <<EOF
#!/bin/bash
echo "cmake \$*" >> "$work/calls"
if [ "\$1" = --build ]; then
  dir=\$2
  version=\$(sed -n 's/^#define KORVEL_VERSION "\(.*\)"\$/\1/p' "\$dir/generated/build_version.hpp")
  mkdir -p "\$dir/bin"
  for program in korvel_desktop korvel; do
    printf '#!/bin/sh\necho %s\n' "\$version" >"\$dir/bin/\$program"
    chmod +x "\$dir/bin/\$program"
  done
  exit 0
fi
while [ \$# -gt 0 ]; do
  case "\$1" in
    -B) dir=\$2; shift 2 ;;
    -DKORVEL_VERSION=*) version=\${1#-DKORVEL_VERSION=}; shift ;;
    *) shift ;;
  esac
done
mkdir -p "\$dir/generated"
touch "\$dir/build.ninja"
header=\$dir/generated/build_version.hpp
[ -n "\${version:-}" ] || [ -f "\$header" ] || version=0.1.35
[ -z "\${version:-}" ] || printf '#define KORVEL_VERSION "%s"\n' "\$version" >"\$header"
EOF
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

# The repository right after the test command: installed packages, a current web build, and the
# test build (its programs, the project's version) in build/test only.
cd "$work/repo"
set_up_layout
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Testing >/dev/null
cmake --build build/test >/dev/null

# package <version> [arguments...]: runs the packaging script into dist/<version>; its error output
# goes to $work/err.
package() {
  local version=$1
  shift
  : >"$work/calls"
  bash scripts/package-release.sh --version "$version" --out "dist/$version" "$@" >/dev/null 2>"$work/err"
}
# packed_version <version>: what the packed program says.
packed_version() {
  mkdir -p "$work/unpacked/$1"
  tar -xzf "dist/$1/korvel-$1-linux-$(uname -m).tar.gz" -C "$work/unpacked/$1"
  "$work/unpacked/$1/korvel_desktop"
}

# After the test command alone: the release folder is built, as the package's version.
package 0.1.99 || fail "packaging after the test command failed: $(cat "$work/err")"
grep -q '^cmake -S .* -B [^ ]*build/main .*-DCMAKE_BUILD_TYPE=RelWithDebInfo .*-DKORVEL_VERSION=0.1.99' "$work/calls" ||
  fail "build/main was not configured as a release of 0.1.99: $(cat "$work/calls")"
grep -q '^cmake --build [^ ]*build/main ' "$work/calls" || fail "build/main was not built: $(cat "$work/calls")"
! grep -q 'build/test' "$work/calls" || fail "the test build was touched: $(cat "$work/calls")"
[ "$(packed_version 0.1.99)" = 0.1.99 ] || fail "the 0.1.99 package's program reports $(packed_version 0.1.99)"

# A release folder built before as another version is built again as the one asked for.
package 0.1.100 || fail "packaging a second version failed: $(cat "$work/err")"
[ "$(packed_version 0.1.100)" = 0.1.100 ] || fail "the 0.1.100 package's program reports $(packed_version 0.1.100)"

mkdir -p elsewhere
cp -r build/test/bin elsewhere/
# Given programs: packed as their own version only; another one is refused with nothing written.
while IFS='|' read -r what bin version expected; do
  if package "$version" --bin "$bin"; then
    fail "$what was packed"
  elif ! grep -qF "$expected" "$work/err"; then
    fail "$what: the message does not say why: $(cat "$work/err")"
  fi
  [ ! -e "dist/$version" ] || [ -z "$(ls "dist/$version")" ] || fail "$what left a package"
done <<'CASES'
programs of another version|build/main/bin|0.1.101|the programs in build/main/bin report version 0.1.100, not 0.1.101
the test build as a release|build/test/bin|0.1.102|report version 0.1.35, not 0.1.102
programs outside a build folder|elsewhere/bin|0.1.103|cannot tell which version the programs in elsewhere/bin were built as
CASES
package 0.1.100 --bin build/main/bin || fail "programs of the package's own version were refused: $(cat "$work/err")"
[ -z "$(grep '^cmake' "$work/calls")" ] || fail "packing given programs built something: $(cat "$work/calls")"
# A test package stands for another version through its version-for-tests file.
package 0.1.36 --bin build/test/bin --version-for-tests || fail "a test package was refused: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "package-release.sh: all checks passed"
