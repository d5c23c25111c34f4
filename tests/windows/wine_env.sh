# What the tests under Wine share, sourced by each: a throw-away folder with its own Wine prefix
# (removed, with its wineserver, on exit), and the checks' tally.
#   . "$(dirname "$0")/wine_env.sh"; check "what" command...; finish
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0 failed=0
check() {  # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
finish() {  # prints the tally; fails when a check did
  echo "$passed passed, $failed failed"
  [ $failed = 0 ]
}
