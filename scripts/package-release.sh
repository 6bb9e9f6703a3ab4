#!/usr/bin/env bash
# Makes the Linux release package of the desktop program: a gzip-compressed tar archive of one
# version folder (korvel_desktop, the companion korvel beside it, the icon), its minisign
# signature, and the update feed's latest.json naming both. The updater of an installed copy
# (scripts/install-linux.sh) takes exactly this form.
#
#   scripts/package-release.sh --version 0.1.36 --out dist/release [--bin <folder of built programs>]
#       [--key key.pem --key-id <16 hex digits> --url https://host/path/to/package.tar.gz]
#   scripts/package-release.sh --print-pubkey --key key.pem --key-id <16 hex digits>
#
# Without --bin it first builds the release build folder build/main as that version (never the
# test command's build/test, whose programs trust the test feed), so the version a package is named
# by is the one its programs report and compare the update feed against. With --bin it packs the
# programs there, and refuses them when they were built as another version.
#
# The key is an Ed25519 private key in PEM form (openssl genpkey -algorithm ed25519); its key id is
# any 8 bytes, written as 16 hex digits. --print-pubkey prints the public key in the form the build
# setting KORVEL_UPDATE_PUBKEY takes. Without a key the package is made unsigned (for installing a
# build of one's own; an installed copy only updates to signed packages).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)

BIN=
VERSION=
OUT=
KEY=
KEY_ID=
URL=
NOTES=
PRINT_PUBKEY=0
VERSION_FOR_TESTS=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) BIN=$2; shift 2 ;;
    --version) VERSION=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --key) KEY=$2; shift 2 ;;
    --key-id) KEY_ID=$2; shift 2 ;;
    --url) URL=$2; shift 2 ;;
    --notes) NOTES=$2; shift 2 ;;
    --print-pubkey) PRINT_PUBKEY=1; shift ;;
    # Test builds only: the package's programs report --version instead of their built-in version.
    --version-for-tests) VERSION_FOR_TESTS=1; shift ;;
    *) echo "package-release.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

die() { echo "package-release.sh: $*" >&2; exit 1; }
b64() { base64 -w0; }

if [ -n "$KEY" ]; then
  [ -f "$KEY" ] || die "no key file $KEY"
  [[ "$KEY_ID" =~ ^[0-9a-fA-F]{16}$ ]] || die "--key-id must be 16 hex digits"
fi

# The raw 32-byte Ed25519 public key: the last 32 bytes of its DER form.
raw_public_key() { openssl pkey -in "$KEY" -pubout -outform DER | tail -c 32; }
key_id_bytes() { printf "$(printf '%s' "$KEY_ID" | sed 's/../\\x&/g')"; }

if [ "$PRINT_PUBKEY" = 1 ]; then
  [ -n "$KEY" ] || die "--print-pubkey needs --key and --key-id"
  key_line=$({ printf 'Ed'; key_id_bytes; raw_public_key; } | b64)
  printf 'untrusted comment: minisign public key %s\n%s\n' "$KEY_ID" "$key_line" | b64
  echo
  exit 0
fi

[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]*)?$ ]] || die "--version must be a version such as 0.1.36"
[ -n "$OUT" ] || die "--out is required"
if [ -z "$BIN" ]; then
  BIN=$REPO/build/main/bin
  bash "$REPO/scripts/install-deps.sh"
  (unset KORVEL_CMAKE_ARGS && KORVEL_BUILD_DIR=$REPO/build/main KORVEL_BUILD_VERSION=$VERSION bash "$REPO/scripts/build.sh")
fi
for program in korvel_desktop korvel; do
  [ -x "$BIN/$program" ] || die "$BIN/$program is missing: build first (scripts/build.sh)"
done
# The version the programs were built as, from the build folder's generated header.
version_header=$(dirname "$BIN")/generated/build_version.hpp
built=$(sed -n 's/^#define KORVEL_VERSION "\(.*\)"$/\1/p' "$version_header" 2>/dev/null || true)
# A test package's programs report the version of its version-for-tests file instead.
if [ "$VERSION_FOR_TESTS" = 0 ]; then
  [ -n "$built" ] || die "cannot tell which version the programs in $BIN were built as ($version_header is missing)"
  [ "$built" = "$VERSION" ] || die "the programs in $BIN report version $built, not $VERSION: leave out --bin to build them as $VERSION, or configure their build with -DKORVEL_VERSION=$VERSION"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/pkg
mkdir -p "$folder"
cp "$BIN/korvel_desktop" "$BIN/korvel" "$folder/"
cp "$REPO/desktop/context/icons/128x128.png" "$folder/korvel.png"
[ "$VERSION_FOR_TESTS" = 1 ] && printf '%s\n' "$VERSION" >"$folder/version-for-tests"

mkdir -p "$OUT"
arch=$(uname -m)
name=korvel-$VERSION-linux-$arch.tar.gz
# Plain files and folders only, owned by nobody in particular: what the updater accepts.
tar -C "$folder" --owner=0 --group=0 --numeric-owner --format=ustar -czf "$OUT/$name" .
echo "$OUT/$name"

[ -n "$KEY" ] || exit 0

# The minisign signature, pre-hashed form: Ed25519 over the package's BLAKE2b-512, then over that
# signature with the trusted comment (the global signature).
sign() { openssl pkeyutl -sign -inkey "$KEY" -rawin -in "$1"; }
openssl dgst -blake2b512 -binary "$OUT/$name" >"$work/digest"
sign "$work/digest" >"$work/sig"
comment="timestamp:$(date +%s)	file:$name	hashed"
{ cat "$work/sig"; printf '%s' "$comment"; } >"$work/global-message"
sign "$work/global-message" >"$work/global"
{
  printf 'untrusted comment: signature from minisign secret key\n'
  { printf 'ED'; key_id_bytes; cat "$work/sig"; } | b64; echo
  printf 'trusted comment: %s\n' "$comment"
  b64 <"$work/global"; echo
} >"$OUT/$name.minisig"
echo "$OUT/$name.minisig"

[ -n "$URL" ] || exit 0
signature=$(b64 <"$OUT/$name.minisig")
node -e '
  const [version, notes, target, url, signature] = process.argv.slice(1);
  const manifest = { version, notes, pub_date: new Date().toISOString(), platforms: { [target]: { signature, url } } };
  process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
' "$VERSION" "$NOTES" "linux-$arch" "$URL" "$signature" >"$OUT/latest.json"
echo "$OUT/latest.json"
