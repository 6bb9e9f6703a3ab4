#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: native (unit, program and end-to-end under
# Xvfb), the web interface's unit and browser tests, and the test server's own tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tests build in a folder of their own, optimised lightly and without debug information: on a
# two-core machine that halves the compile time, and no test measures speed. Warnings are errors
# here, and only here.
export KORVEL_BUILD_DIR=${KORVEL_BUILD_DIR:-build/test}
export KORVEL_CMAKE_ARGS=${KORVEL_CMAKE_ARGS:--DCMAKE_BUILD_TYPE=Testing -DKORVEL_WERROR=ON}
bash scripts/build.sh
BUILD_DIR=$KORVEL_BUILD_DIR

status=0
run() {
  echo "==> $*"
  if ! "$@"; then
    echo "FAILED: $*" >&2
    status=1
  fi
}

# Native tests run inside a private D-Bus session with a throwaway unlocked keyring, so that the
# credential-store tests have a real Secret Service.
run sh scripts/with-keyring.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600
run npm --prefix web run --silent typecheck
run npm --prefix web run --silent test
# The desktop build is current (build.sh made it for the program to embed); only the web build is
# still to make before the browser tests.
run npm --prefix web run --silent build
run npm --prefix web run --silent test:browser:built
if [ -f testserver/package.json ] && grep -q '"test"' testserver/package.json; then
  run npm --prefix testserver test --silent
fi
exit $status
