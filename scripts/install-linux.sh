#!/usr/bin/env bash
# Installs the desktop program for the current user, without root, from a release package made by
# scripts/package-release.sh:
#
#   scripts/install-linux.sh dist/release/korvel-0.1.36-linux-x86_64.tar.gz [--version 0.1.36]
#
# The package goes to ~/.local/lib/korvel/<version>/ (KORVEL_INSTALL_ROOT moves the root), the
# link ~/.local/lib/korvel/current is switched to it, and the menu entry starts
# ~/.local/lib/korvel/current/korvel_desktop. An installed copy updates itself the same way: a new
# version folder beside the current one, the link switched, the previous version kept.
set -euo pipefail

die() { echo "install-linux.sh: $*" >&2; exit 1; }

PACKAGE=
VERSION=
while [ $# -gt 0 ]; do
  case "$1" in
    --version) VERSION=$2; shift 2 ;;
    -*) die "unknown argument $1" ;;
    *) PACKAGE=$1; shift ;;
  esac
done
[ -f "$PACKAGE" ] || die "usage: install-linux.sh <korvel-VERSION-linux-ARCH.tar.gz> [--version VERSION]"
if [ -z "$VERSION" ]; then
  VERSION=$(basename "$PACKAGE" | sed -n 's/^korvel-\(.*\)-linux-[^-]*\.tar\.gz$/\1/p')
fi
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]*)?$ ]] || die "cannot tell the version from $PACKAGE: give --version"

[ -n "${HOME:-}" ] || die "HOME is not set"
ROOT=${KORVEL_INSTALL_ROOT:-$HOME/.local/lib/korvel}
case "$ROOT" in *[\\\"\$\`]*) die "the install folder $ROOT has characters a menu entry cannot hold" ;; esac
APPS=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$ROOT" "$APPS"

# Unpacked beside the versions, then moved into place whole.
incoming=$(mktemp -d "$ROOT/.incoming-XXXXXX")
trap 'rm -rf "$incoming"' EXIT
# The package holds plain files and folders only; anything else is refused before unpacking.
listing=$(tar -tvzf "$PACKAGE") || die "$PACKAGE is not a compressed tar archive"
names=$(tar -tzf "$PACKAGE")
if grep -qv '^[-d]' <<<"$listing"; then die "$PACKAGE holds links or special files"; fi
if grep -qE '(^/|(^|/)\.\.(/|$))' <<<"$names"; then die "$PACKAGE has entries outside its folder"; fi
tar -xzf "$PACKAGE" -C "$incoming" --no-same-owner --no-same-permissions
[ -x "$incoming/korvel_desktop" ] || die "$PACKAGE holds no korvel_desktop"
chmod 0755 "$incoming"

if [ -e "$ROOT/$VERSION" ]; then
  old=$(mktemp -d "$ROOT/.old-XXXXXX")
  mv "$ROOT/$VERSION" "$old/"
  rm -rf "$old"
fi
mv "$incoming" "$ROOT/$VERSION"
ln -s "$VERSION" "$ROOT/.current-$$"
mv -T "$ROOT/.current-$$" "$ROOT/current"

program=$ROOT/current/korvel_desktop
entry=$APPS/korvel-desktop.desktop
{
  echo "[Desktop Entry]"
  echo "Type=Application"
  echo "Name=Korvel"
  echo "Comment=Local-first Markdown notes"
  echo "Exec=\"$program\""
  echo "Icon=$ROOT/current/korvel.png"
  echo "Terminal=false"
  echo "Categories=Office;TextEditor;"
} >"$entry.tmp"
mv "$entry.tmp" "$entry"
echo "Installed Korvel $VERSION in $ROOT/$VERSION; start it from the menu or with $program"
