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
  # The virtual display, the session bus and the services it starts (the keyring daemon) write to a
  # log of their own; only the program's lines show here, on the standard error kept as fd 3.
  log_dir=${XDG_STATE_HOME:-$HOME/.local/state}/korvel
  mkdir -p "$log_dir"
  exec 3>&2 2>>"$log_dir/run.log"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- sh -c 'exec "$@" 2>&3 3>&-' korvel "$exe" "$@"
fi
echo "korvel: starting $exe on display ${DISPLAY:-$WAYLAND_DISPLAY}" >&2
exec "$exe" "$@"
