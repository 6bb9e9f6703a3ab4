#!/usr/bin/env bash
# Builds the web interface (desktop build, which the desktop program embeds) and every native target.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KORVEL_BUILD_DIR:-build/main}

npm --prefix web run --silent build:desktop
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
