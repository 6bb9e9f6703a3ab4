#!/usr/bin/env bash
# Installs what is needed, builds, and starts korvel_desktop (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${KORVEL_BUILD_DIR:-build/main}
exe="$BUILD_DIR/bin/korvel_desktop"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "korvel: no display; starting korvel_desktop under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$exe" "$@"
fi
exec "$exe" "$@"
