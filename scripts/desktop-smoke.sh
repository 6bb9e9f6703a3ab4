#!/usr/bin/env bash
# Runs korvel_desktop under a private Xvfb display with KORVEL_DESKTOP_SMOKE set (empty, which
# counts as set) and checks that it prints exactly the window line and exits 0.
# With --expect-missing-icon it checks instead that a program built without a usable window icon
# stops during set-up with "missing window icon" and exit code 101.
# usage: desktop-smoke.sh [--expect-missing-icon] <korvel_desktop>
set -uo pipefail
mode=smoke
if [ "${1:-}" = "--expect-missing-icon" ]; then
  mode=missing-icon
  shift
fi
exe=${1:?usage: desktop-smoke.sh [--expect-missing-icon] <korvel_desktop>}
if [ ! -x "$exe" ]; then
  echo "korvel_desktop was not built ($exe)." >&2
  echo "It needs the desktop build of the web interface: npm --prefix web run build:desktop, then build again." >&2
  exit 1
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/korvel-smoke-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
chmod 700 "$home/run"

env -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 KORVEL_DESKTOP_SMOKE= \
  timeout 90 xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$exe" >"$home/stdout" 2>"$home/stderr"
code=$?

if [ "$mode" = missing-icon ]; then
  expected="Failed to setup app: error encountered during setup hook: missing window icon"
  if [ "$code" -ne 101 ] || ! grep -qF "$expected" "$home/stderr" || [ -s "$home/stdout" ]; then
    echo "missing-icon test failed: exit code $code (expected 101 and \"$expected\" on standard error)" >&2
    echo "--- standard output" >&2
    cat "$home/stdout" >&2
    echo "--- standard error" >&2
    cat "$home/stderr" >&2
    exit 1
  fi
  cat "$home/stderr"
  exit 0
fi

expected="korvel-desktop smoke: window ok"
# Standard output must be exactly the one line.
if [ "$code" -ne 0 ] || ! printf '%s\n' "$expected" | cmp -s - "$home/stdout"; then
  echo "smoke test failed: exit code $code" >&2
  echo "--- standard output (expected exactly: $expected)" >&2
  cat "$home/stdout" >&2
  echo "--- standard error" >&2
  cat "$home/stderr" >&2
  exit 1
fi
cat "$home/stdout"
