#!/usr/bin/env bash
# Checks the per-user install script: a package installs as a version folder with the current link
# and the menu entry, a second version switches the link and keeps the first, and a package with a
# link, an entry outside its folder or no program is refused with the install left as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-install-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
unset KORVEL_INSTALL_ROOT
root=$HOME/.local/lib/korvel

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Everything under the home, with link targets and file contents.
state() {
  (cd "$HOME" && find . -mindepth 1 | sort | while read -r p; do
    if [ -L "$p" ]; then echo "$p -> $(readlink "$p")"; elif [ -f "$p" ]; then echo "$p: $(cat "$p")"; else echo "$p/"; fi
  done)
}

# package <version> <extra tar arguments...>: a package of a stub program, as the packaging script lays it out.
package() {
  local version=$1
  shift
  local dir=$work/src-$version
  mkdir -p "$dir"
  printf '#!/bin/sh\necho %s\n' "$version" >"$dir/korvel_desktop"
  chmod 755 "$dir/korvel_desktop"
  echo companion >"$dir/korvel"
  (cd "$dir" && tar -P -czf "$work/korvel-$version-linux-x86_64.tar.gz" "$@")
  echo "$work/korvel-$version-linux-x86_64.tar.gz"
}

bash "$here/install-linux.sh" "$(package 0.1.40 korvel_desktop korvel)" >/dev/null
[ "$(readlink "$root/current")" = 0.1.40 ] || fail "current does not name 0.1.40"
[ "$("$root/current/korvel_desktop")" = 0.1.40 ] || fail "the installed program does not run"
grep -qx "Exec=\"$root/current/korvel_desktop\"" "$XDG_DATA_HOME/applications/korvel-desktop.desktop" ||
  fail "the menu entry does not start the current version"

bash "$here/install-linux.sh" "$(package 0.1.41 korvel_desktop korvel)" >/dev/null
[ "$(readlink "$root/current")" = 0.1.41 ] || fail "current does not name 0.1.41"
[ -x "$root/0.1.40/korvel_desktop" ] || fail "the previous version was not kept"

before=$(state)
mkdir -p "$work/src-0.1.42"
ln -s /etc/passwd "$work/src-0.1.42/link"
echo outside >"$work/evil"
while IFS='|' read -r what version args; do
  # shellcheck disable=SC2086
  pkg=$(package "$version" $args)
  if bash "$here/install-linux.sh" "$pkg" >/dev/null 2>"$work/err"; then
    fail "$what was installed"
  fi
  [ "$(state)" = "$before" ] || fail "$what changed the install: $(diff <(echo "$before") <(state) || true)"
done <<'CASES'
a link out|0.1.42|korvel_desktop korvel link
an entry above the folder|0.1.43|korvel_desktop ../evil
no program|0.1.44|korvel
CASES
[ ! -e "$root/evil" ] && [ ! -e "$HOME/.local/lib/evil" ] || fail "an entry outside the folder was written"
if bash "$here/install-linux.sh" "$work/evil" >/dev/null 2>&1; then fail "a file that is no package was installed"; fi

[ "$failures" = 0 ] || exit 1
echo "install-linux.sh: all checks passed"
