#!/usr/bin/env bash
# Checks what a configure of the source tree gives a user's build and the test command's: warnings
# stay warnings unless KORVEL_WERROR asks for errors. Only the common/ area is configured, which is
# enough to see the flags every target of ours gets.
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
# without its quotes and backslashes.
configure() {
  local dir="$work/$1"
  shift
  cmake -S "$here" -B "$dir" -G Ninja -DKORVEL_SKIP="$skip" "$@" >"$dir.log" 2>&1 || {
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

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "build settings: all checks passed"
