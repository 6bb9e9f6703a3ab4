#!/usr/bin/env bash
# Builds the web interface (desktop build, which the desktop program embeds) and every native target.
# Each step is skipped when its output is newer than everything it is made from; the native build
# is incremental anyway (Ninja rebuilds only what changed, and re-runs CMake when a CMakeLists.txt did).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KORVEL_BUILD_DIR:-build/main}
# Extra CMake settings for a fresh configure (the test command uses its own, quicker to compile).
read -r -a CMAKE_ARGS <<<"${KORVEL_CMAKE_ARGS:--DCMAKE_BUILD_TYPE=RelWithDebInfo}"
# The version the programs report, when it is not the project's: the packaging script builds a
# release as the version it names. It holds for a folder configured before, too.
if [ -n "${KORVEL_BUILD_VERSION:-}" ]; then
  CMAKE_ARGS+=("-DKORVEL_VERSION=$KORVEL_BUILD_VERSION")
  if [ -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" "-DKORVEL_VERSION=$KORVEL_BUILD_VERSION" >/dev/null
  fi
fi

# The web build's sources: everything under web/ but its outputs, installed packages and tests.
web_build_is_current() {
  local out=web/dist-desktop/index.html
  [ -f "$out" ] || return 1
  [ -z "$(find web \( -path web/node_modules -o -path 'web/packages/*/node_modules' -o -path 'web/dist*' \
            -o -path web/tests -o -path web/test-results \) -prune -o -type f -newer "$out" -print -quit)" ]
}

if ! web_build_is_current; then
  npm --prefix web run --silent build:desktop
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${CMAKE_ARGS[@]}" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
