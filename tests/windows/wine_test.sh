#!/usr/bin/env bash
# The Windows build under Wine: the unit tests of the logic that doesn't touch the system
# (quenlow_portable_tests.exe, beside quenlow.exe: BCrypt's HMAC among them), then the host
# itself: frames byte-exact through binary standard streams, backslash identifiers, matching that
# ignores case, "/" and "\" both opening an entry, the user name guessed from a backslash
# identifier, GnuPG found on PATH through PATHEXT, names beyond ASCII, the default store in the
# profile folder, and links (to directories, to files, in loops, on the way to a store).
#   tests/windows/wine_test.sh build/windows/quenlow.exe
set -uo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=tests/windows/wine_env.sh
. "$(dirname "$0")/wine_env.sh"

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

frame() { local n; n=$(printf %s "$1" | wc -c);  # bytes, not characters
  printf "$(printf '\\x%02x\\x%02x\\x00\\x00' $((n & 255)) $((n >> 8)))%s" "$1"; }
ask() {  # request -> the whole reply, length included, in hex
  frame "$1" | wine "$exe" 2>/dev/null | od -An -v -tx1 | tr -d ' \n'
}
payload() {  # request -> the reply's payload
  frame "$1" | wine "$exe" 2>/dev/null | tail -c +5
}
settings='"settings":{"customStores":[{"name":"w","path":"'"$winstore"'"}]}'

# The version line as the build made it from the project's version.
version_line=$(sed -n 's/.*kVersionLine\[\] = "\(.*\)\\n";/\1/p' "$(dirname "$exe")/generated/host/version.h")
check "version" [ "$(wine "$exe" -v 2>/dev/null)" = "${version_line:-no version line in the build}" ]
# The error "EOF": exactly these ten bytes, no carriage return added.
check "frames are byte-exact" [ "$(printf '\0\0\0\0' | wine "$exe" 2>/dev/null | od -An -v -tx1 | tr -d ' \n')" = "0600000022454f46220a" ]
check "backslash identifiers, case ignored" [ "$(payload '{"action":"match_domain","domain":"EXAMPLE.COM",'"$settings"'}')" = '["w:Shop\\Example.com\\bob","w:example.com","w:example.com\\alice"]' ]
check "get with a backslash" [ "$(payload '{"action":"get","entry":"w:example.com\\alice",'"$settings"'}')" = '{"u":"alice","p":"alice-secret","digits":"","label":"","url":""}' ]
check "get with a slash" [ "$(payload '{"action":"get","entry":"w:Shop/Example.com/bob",'"$settings"'}')" = '{"u":"bob","p":"bob-secret","digits":"","label":"","url":""}' ]
check "fuzzy search" [ "$(payload '{"action":"search","domain":"bob","settings":{"use_fuzzy_search":true,"customStores":[{"name":"w","path":"'"$winstore"'"}]}}')" = '["w:Shop\\Example.com\\bob"]' ]
check "errors" [ "$(payload '{"action":"get","entry":"w:..\\outside",'"$settings"'}')" = '"Unable to find the item on disk"' ]
reply=$(ask '{"action":"match_domain","domain":"nothing",'"$settings"'}')
check "an empty list" [ "$reply" = "030000005b5d0a" ]

# Names beyond ASCII: UTF-8 in the frames, UTF-16 for the system, case folded beyond ASCII too.
intl="$work/Stores Ü/café"
mkdir -p "$intl/Café.example/Ümläut"
printf 'umlaut-secret' >"$intl/Café.example/Ümläut/Jürgen.gpg"
winintl="Z:${intl//\//\\\\}"
isettings='"settings":{"customStores":[{"name":"i","path":"'"$winintl"'"}]}'
check "names beyond ASCII" [ "$(payload '{"action":"match_domain","domain":"CAFÉ.example",'"$isettings"'}')" = '["i:Café.example\\Ümläut\\Jürgen"]' ]
# Opening ignores case as the system does; the user name is the last level as asked.
check "get beyond ASCII" [ "$(payload '{"action":"get","entry":"i:café.example/ümläut/jürgen",'"$isettings"'}')" = '{"u":"jürgen","p":"umlaut-secret","digits":"","label":"","url":""}' ]

# The default store: .password-store in the profile folder, without any settings.
profile=$(wine cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')
uprofile=$(winepath -u "$profile" 2>/dev/null)
mkdir -p "$uprofile/.password-store/example.org"
printf 'x' >"$uprofile/.password-store/example.org/carol.gpg"
check "the default store in the profile folder" [ "$(payload '{"action":"match_domain","domain":"example.org"}')" = '["default:example.org\\carol"]' ]

# Links: a directory link is entered under its own path, a file link is an entry, and a link back
# up the path (which the system shows as a plain directory here) is not walked forever.
links=$work/links
mkdir -p "$links/real/example.net" "$work/other/deep"
: >"$links/real/example.net/dave.gpg"; : >"$work/other/deep/example.net.gpg"
ln -s ../other "$links/linked"; ln -s real/example.net/dave.gpg "$links/filelink.gpg"; ln -s .. "$links/real/loop"
lsettings='"settings":{"customStores":[{"name":"l","path":"Z:'"${links//\//\\\\}"'"}]}'
check "links, and a loop of links" [ "$(payload '{"action":"search","domain":"",'"$lsettings"'}')" = '["l:filelink","l:linked\\deep\\example.net","l:real\\example.net\\dave"]' ]
ln -s links "$work/links-alias"
asettings='"settings":{"customStores":[{"name":"a","path":"Z:'"${work//\//\\\\}"'\\links-alias\\real\\.."}]}'
check "a store reached through a link" [ "$(payload '{"action":"get","entry":"a:real/example.net/dave",'"$asettings"'}')" = '{"u":"dave","p":"","digits":"","label":"","url":""}' ]

finish
