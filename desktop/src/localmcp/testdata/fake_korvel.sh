#!/bin/sh
# A stand-in for the companion's `mcp` command in tests. It keeps the companion's contract as the
# desktop program relies on it: the token from KORVEL_MCP_TOKEN (refused when empty or shorter than
# 32 characters), every -vault folder must open, then one "korvel mcp: serving" line on standard
# error and it serves until its standard input ends; a failure is "korvel: " and the error on
# standard error and exit code 1.
#
# Beside it, the test may leave a file "mode": "noise" writes 256 KiB to standard error before
# serving (a reader that does not drain the pipe would stall it), "quiet-exit" ends at once without
# a word, "raw-exit" ends at once with a message that lacks the usual prefix.
# It leaves its arguments (one per line) in args.txt and its token in token.txt beside itself.
here=$(dirname "$0")
: > "$here/args.txt"
for arg in "$@"; do printf '%s\n' "$arg" >> "$here/args.txt"; done
printf '%s' "$KORVEL_MCP_TOKEN" > "$here/token.txt"
mode=$(cat "$here/mode" 2>/dev/null)

fail() {
  printf 'korvel: %s\n' "$1" >&2
  exit 1
}

case "$mode" in
  quiet-exit) exit 1 ;;
  raw-exit) printf '  something else went wrong\n' >&2; exit 1 ;;
esac

[ "$1" = "mcp" ] || fail "unknown command"
shift
[ -n "$KORVEL_MCP_TOKEN" ] || fail "set KORVEL_MCP_TOKEN to the token clients must send"
[ ${#KORVEL_MCP_TOKEN} -ge 32 ] || fail "mcp: the token must be at least 32 characters"

listen=""
count=0
while [ $# -gt 0 ]; do
  case "$1" in
    -listen) listen=$2; shift 2 ;;
    -vault)
      id=${2%%=*}
      dir=${2#*=}
      [ -d "$dir" ] || fail "mcp: vault $id: open $dir: no such file or directory"
      count=$((count + 1))
      shift 2 ;;
    -vault-listen) shift 2 ;;
    -read-only) shift ;;
    *) fail "mcp: flag provided but not defined: $1" ;;
  esac
done

if [ "$mode" = "noise" ]; then
  head -c 262144 /dev/zero | tr '\0' 'x' >&2
fi
printf 'korvel mcp: serving %s vault(s) on %s\n' "$count" "$listen" >&2
cat > /dev/null
exit 0
