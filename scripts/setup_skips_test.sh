#!/usr/bin/env bash
# Checks that the README's set-up steps skip what is already done and still do what is not:
# install-deps.sh and build.sh run in a scratch copy of the repository's layout, with apt-get,
# dpkg-query, npm and cmake replaced by stubs that log their calls.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testing/set_up_repo.sh
. "$here/testing/set_up_repo.sh"
# The scripts' own defaults are under test, whatever the calling test run set.
unset KORVEL_BUILD_DIR KORVEL_CMAKE_ARGS
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-setup-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check <description> <expected: yes|no> <pattern>
  if grep -q -- "$3" "$work/calls"; then found=yes; else found=no; fi
  if [ "$found" != "$2" ]; then
    echo "FAIL: $1 (expected a call matching '$3': $2)" >&2
    sed 's/^/  call: /' "$work/calls" >&2
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/repo/scripts" "$work/bin"
cp "$here/install-deps.sh" "$here/build.sh" "$work/repo/scripts/"
for tool in apt-get npm cmake; do
  printf '#!/bin/sh\necho "%s $* (in $PWD)" >> "%s/calls"\n' "$tool" "$work" > "$work/bin/$tool"
done
# dpkg-query: every package installed when $work/installed exists, none otherwise.
cat > "$work/bin/dpkg-query" <<EOF
#!/bin/sh
[ -e "$work/installed" ] || exit 1
for arg in "\$@"; do
  case "\$arg" in -*) ;; *) echo "install ok installed" ;; esac
done
EOF
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

# A repository whose packages were installed after their lock files were written, and whose web
# build is newer than its sources.
cd "$work/repo"
set_up_layout
mkdir -p build/main
touch build/main/build.ninja
touch "$work/installed"

: > "$work/calls"
bash scripts/install-deps.sh
bash scripts/build.sh
check "installed packages are not installed again" no "^apt-get"
check "installed npm packages are not installed again" no "^npm ci"
check "a current web build is not built again" no "^npm .*build:desktop"
check "a configured build folder is not configured again" no "^cmake -S"
check "the native build still runs (it is incremental)" yes "^cmake --build"

# Now everything is missing or stale, as on a fresh machine or after a change.
rm "$work/installed" build/main/build.ninja
touch -d '1 minute ago' web/node_modules/.package-lock.json
touch web/package-lock.json web/src/main.tsx
: > "$work/calls"
bash scripts/install-deps.sh
bash scripts/build.sh
check "missing Debian packages are installed" yes "^apt-get install"
check "a changed lock file is installed again" yes "^npm ci.*/web)$"
check "only where it changed" no "^npm ci.*/testserver)$"
check "a web build older than its sources is built again" yes "^npm .*build:desktop"
check "an unconfigured build folder is configured" yes "^cmake -S"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "set-up skips: all checks passed"
