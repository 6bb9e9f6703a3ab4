#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked GNOME Keyring, so tests of
# the Secret Service store run without touching the user's keyring or asking for a password.
#   scripts/with-keyring.sh ctest --test-dir build -R kvd_platform
# The keyring files live in a temporary folder that is removed afterwards.
set -eu
if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (apt-get install dbus-x11 gnome-keyring)" >&2
    exit 1
  fi
done
KEYRING_HOME=$(mktemp -d "${TMPDIR:-/tmp}/korvel-keyring-XXXXXX")
export KEYRING_HOME
trap 'rm -rf "$KEYRING_HOME"' EXIT INT TERM
status=0
dbus-run-session -- sh -c '
  mkdir -p "$KEYRING_HOME/data" "$KEYRING_HOME/run"
  chmod 700 "$KEYRING_HOME/run"
  # A password on standard input creates and unlocks the login keyring, which becomes the default
  # collection. It is random and thrown away with the keyring. The daemon ends with the session bus.
  od -An -N16 -tx1 /dev/urandom | tr -d " \n" | XDG_DATA_HOME="$KEYRING_HOME/data" XDG_RUNTIME_DIR="$KEYRING_HOME/run" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"
' with-keyring "$@" || status=$?
exit "$status"
