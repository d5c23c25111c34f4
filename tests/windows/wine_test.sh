#!/usr/bin/env bash
# The Windows build under Wine: the unit tests of the logic that doesn't touch the system
# (quenlow_portable_tests.exe, beside quenlow.exe: BCrypt's HMAC among them), then the host
# itself: frames byte-exact through binary standard streams, backslash identifiers, matching that
# ignores case, "/" and "\" both opening an entry, the user name guessed from a backslash
# identifier, and GnuPG found on PATH through PATHEXT.
#   tests/windows/wine_test.sh build/windows/quenlow.exe
set -uo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0 failed=0
check() {
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

# GnuPG for the test: gpg2.exe on PATH, found under the bare name through PATHEXT.
mkdir -p "$work/bin"
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/bin/gpg2.exe" "$(dirname "$0")/fake_gpg.cpp"
export WINEPATH="Z:${work//\//\\}\\bin"
wineboot -i >/dev/null 2>&1 || true

units=$(dirname "$exe")/quenlow_portable_tests.exe
check "the unit tests under Wine" wine "$units" --gtest_brief=1

store=$work/store
mkdir -p "$store/example.com" "$store/Shop/Example.com"
printf 'alice-secret' >"$store/example.com/alice.gpg"
printf 'site-secret' >"$store/example.com.gpg"
printf 'bob-secret' >"$store/Shop/Example.com/bob.gpg"
winstore="Z:${store//\//\\\\}"  # as a JSON string

frame() { local n=${#1}; printf "$(printf '\\x%02x\\x%02x\\x00\\x00' $((n & 255)) $((n >> 8)))%s" "$1"; }
ask() {  # request -> the whole reply, length included, in hex
  frame "$1" | wine "$exe" 2>/dev/null | od -An -v -tx1 | tr -d ' \n'
}
payload() {  # request -> the reply's payload
  frame "$1" | wine "$exe" 2>/dev/null | tail -c +5
}
settings='"settings":{"customStores":[{"name":"w","path":"'"$winstore"'"}]}'

check "version" [ "$(wine "$exe" -v 2>/dev/null)" = "Quenlow host app version: 2.0.18" ]
# The error "EOF": exactly these ten bytes, no carriage return added.
check "frames are byte-exact" [ "$(printf '\0\0\0\0' | wine "$exe" 2>/dev/null | od -An -v -tx1 | tr -d ' \n')" = "0600000022454f46220a" ]
check "backslash identifiers, case ignored" [ "$(payload '{"action":"match_domain","domain":"EXAMPLE.COM",'"$settings"'}')" = '["w:Shop\\Example.com\\bob","w:example.com","w:example.com\\alice"]' ]
check "get with a backslash" [ "$(payload '{"action":"get","entry":"w:example.com\\alice",'"$settings"'}')" = '{"u":"alice","p":"alice-secret","digits":"","label":"","url":""}' ]
check "get with a slash" [ "$(payload '{"action":"get","entry":"w:Shop/Example.com/bob",'"$settings"'}')" = '{"u":"bob","p":"bob-secret","digits":"","label":"","url":""}' ]
check "fuzzy search" [ "$(payload '{"action":"search","domain":"bob","settings":{"use_fuzzy_search":true,"customStores":[{"name":"w","path":"'"$winstore"'"}]}}')" = '["w:Shop\\Example.com\\bob"]' ]
check "errors" [ "$(payload '{"action":"get","entry":"w:..\\outside",'"$settings"'}')" = '"Unable to find the item on disk"' ]
reply=$(ask '{"action":"match_domain","domain":"nothing",'"$settings"'}')
check "an empty list" [ "$reply" = "030000005b5d0a" ]

echo "$passed passed, $failed failed"
[ $failed = 0 ]
