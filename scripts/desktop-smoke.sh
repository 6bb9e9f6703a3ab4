#!/usr/bin/env bash
# Runs korvel_desktop under a private Xvfb display with KORVEL_DESKTOP_SMOKE set (empty, which
# counts as set) and checks that it prints exactly the window line and exits 0.
# With --expect-missing-icon it checks instead that a program built without a usable window icon
# stops during set-up with "missing window icon" and exit code 101.
# With --documents-not-a-folder the user's Documents is a file, so the vaults folder cannot be made:
# the program must still start, and say so on standard error in exactly one "vaults folder" line.
# usage: desktop-smoke.sh [--expect-missing-icon | --documents-not-a-folder] <korvel_desktop>
set -uo pipefail
mode=smoke
case "${1:-}" in
  --expect-missing-icon) mode=missing-icon; shift ;;
  --documents-not-a-folder) mode=no-vaults-folder; shift ;;
esac
exe=${1:?usage: desktop-smoke.sh [--expect-missing-icon | --documents-not-a-folder] <korvel_desktop>}
if [ ! -x "$exe" ]; then
  echo "korvel_desktop was not built ($exe)." >&2
  echo "It needs the desktop build of the web interface: npm --prefix web run build:desktop, then build again." >&2
  exit 1
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/korvel-smoke-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
chmod 700 "$home/run"
if [ "$mode" = no-vaults-folder ]; then
  printf 'not a folder' >"$home/Documents"
fi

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
if [ "$mode" = no-vaults-folder ]; then
  lines=$(grep -c '^korvel-desktop: vaults folder: ' "$home/stderr")
  if [ "$lines" -ne 1 ] || ! grep -q '^korvel-desktop: vaults folder: .*Not a directory' "$home/stderr"; then
    echo "vaults-folder test failed: $lines \"korvel-desktop: vaults folder: \" lines (expected exactly one, saying why)" >&2
    echo "--- standard error" >&2
    cat "$home/stderr" >&2
    exit 1
  fi
  grep '^korvel-desktop: vaults folder: ' "$home/stderr"
fi
cat "$home/stdout"
