#!/usr/bin/env bash
# Installs what is needed, builds, and starts korvel_desktop (under Xvfb when there is no display).
# The program then says, on standard error, its process, its vaults folder and how to stop it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${KORVEL_BUILD_DIR:-build/main}
exe="$BUILD_DIR/bin/korvel_desktop"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "korvel: no display: starting $exe under Xvfb, a virtual display, so no window shows on this screen" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$exe" "$@"
fi
echo "korvel: starting $exe on display ${DISPLAY:-$WAYLAND_DISPLAY}" >&2
exec "$exe" "$@"
