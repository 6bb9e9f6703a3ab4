#!/usr/bin/env bash
# Checks what a configure of the source tree gives a user's build and the test command's: warnings
# stay warnings unless KORVEL_WERROR asks for errors, and the build revision is the source tree's
# own (a value given on the command line wins; without git there is a fixed stand-in) and reaches
# the code through one generated header, not the flags of every file. Only the common/ area is
# configured, which is enough to see the flags every target of ours gets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-settings-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
skip="internal;testsupport;cmd;desktop;bench;e2e"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# configure <folder> [cmake arguments...]: prints the compile command of one source of common/,
# without its quotes and backslashes. SOURCE names another source tree.
configure() {
  local dir="$work/$1"
  shift
  cmake -S "${SOURCE:-$here}" -B "$dir" -G Ninja -DKORVEL_SKIP="$skip" "$@" >"$dir.log" 2>&1 || {
    cat "$dir.log" >&2
    return 1
  }
  grep -m1 '"command"' "$dir/compile_commands.json" | tr -d '\\"'
}

user=$(configure user -DCMAKE_BUILD_TYPE=Release)
case "$user" in *-Werror*) fail "a user's build treats warnings as errors: $user" ;; esac
case "$user" in *-Wall*) ;; *) fail "a user's build no longer shows warnings: $user" ;; esac

tests=$(configure tests -DCMAKE_BUILD_TYPE=Testing -DKORVEL_WERROR=ON)
case "$tests" in *-Werror*) ;; *) fail "KORVEL_WERROR=ON does not make warnings errors: $tests" ;; esac

# The test command's own settings turn it on.
test_args=$(sed -n 's/^export KORVEL_CMAKE_ARGS=\${KORVEL_CMAKE_ARGS:-\(.*\)}$/\1/p' "$here/scripts/test.sh")
case "$test_args" in *-DKORVEL_WERROR=ON*) ;; *) fail "scripts/test.sh does not build with KORVEL_WERROR=ON: $test_args" ;; esac

# expect_revision <folder> <revision> <description>
expect_revision() {
  local header="$work/$1/generated/build_revision.hpp"
  grep -qx "#define KORVEL_BUILD_REVISION \"$2\"" "$header" 2>/dev/null || fail "$3: $(cat "$header" 2>&1)"
}
case "$user" in *KORVEL_BUILD_REVISION*) fail "every file is compiled with the build revision: $user" ;; esac
revision=$(git -C "$here" rev-parse --short HEAD)
expect_revision user "$revision" "the build revision is not the source tree's"
# A build folder configured before this setting kept the stand-in in its cache.
configure old -DKORVEL_BUILD_REVISION=4b64b12 >/dev/null
expect_revision old "$revision" "a cached stand-in hides the source tree's revision"
configure given -DKORVEL_BUILD_REVISION=abc1234 >/dev/null
expect_revision given abc1234 "a given build revision is not used"
# A tree without git (a source archive) still configures, with the stand-in revision.
GIT_DIR="$work/no-such-repository" GIT_CEILING_DIRECTORIES=/ configure nogit >/dev/null
expect_revision nogit 4b64b12 "without git the revision is not the stand-in"

# The version the programs report: the project's, or the one a release is built as, through one
# generated header too; a text that is no version stops the configure.
expect_version() {
  grep -qx "#define KORVEL_VERSION \"$2\"" "$work/$1/generated/build_version.hpp" 2>/dev/null ||
    fail "$3: $(cat "$work/$1/generated/build_version.hpp" 2>&1)"
}
case "$user" in *KORVEL_VERSION*) fail "every file is compiled with the version: $user" ;; esac
project_version=$(sed -n 's/^project(korvel .*VERSION \([0-9.]*\))$/\1/p' "$here/CMakeLists.txt")
expect_version user "$project_version" "the version is not the project's"
configure release -DKORVEL_VERSION=0.1.99 >/dev/null
expect_version release 0.1.99 "a given version is not used"
if configure bad '-DKORVEL_VERSION=0.1"; evil' >/dev/null 2>&1; then fail "a version with a quote was configured"; fi

# A build folder follows its tree's HEAD: a commit made after the configure is the revision of the
# next build, with no configure in between. A copy of the top of the tree, in a repository of its
# own, takes the new commit; one small library of ours that shows the revision stands for the rest.
tree="$work/tree"
mkdir -p "$tree/common"
cp -r "$here/CMakeLists.txt" "$here/cmake" "$tree/"
printf '%s\n' 'add_library(kv_probe STATIC probe.cpp)' 'korvel_target_options(kv_probe)' >"$tree/common/CMakeLists.txt"
printf '%s\n' '#include "build_revision.hpp"' 'const char* probe_revision() { return KORVEL_BUILD_REVISION; }' \
  >"$tree/common/probe.cpp"
commit() {
  git -C "$tree" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m "$1"
}
git -C "$tree" init -q
git -C "$tree" add -A
commit first
SOURCE="$tree" configure follow >/dev/null
cmake --build "$work/follow" --target kv_probe >"$work/follow.log" 2>&1 || cat "$work/follow.log" >&2
expect_revision follow "$(git -C "$tree" rev-parse --short HEAD)" "a configure does not take the tree's revision"
commit second
cmake --build "$work/follow" --target kv_probe >"$work/follow.log" 2>&1 || cat "$work/follow.log" >&2
expect_revision follow "$(git -C "$tree" rev-parse --short HEAD)" "a build after a new commit keeps the old revision"
# An unchanged HEAD leaves the header alone, so nothing that shows the revision compiles again.
before=$(stat -c %Y.%y "$work/follow/generated/build_revision.hpp")
sleep 1
cmake --build "$work/follow" --target kv_probe >"$work/follow.log" 2>&1 || cat "$work/follow.log" >&2
[ "$(stat -c %Y.%y "$work/follow/generated/build_revision.hpp")" = "$before" ] ||
  fail "a build with an unchanged HEAD rewrites the revision header"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "build settings: all checks passed"
