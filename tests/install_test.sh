#!/usr/bin/env bash
# The browser install script, against a temporary HOME: what it writes, prints and removes, and
# what its doctor finds.
#   tests/install_test.sh path/to/quenlow
set -uo pipefail
host=$1
script=$(cd "$(dirname "$0")/.." && pwd)/browser/install.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A PATH with the tools the script uses and no browser, whatever this machine has installed.
mkdir -p "$work/home" "$work/bin" "$work/tools"
for tool in bash sh cat cut dirname basename grep sed mkdir mv rm sort wc uname readlink mktemp \
  tail head tr awk env id printf chmod gpg gpgconf; do
  p=$(command -v "$tool") && ln -s "$p" "$work/tools/$tool"
done
export HOME=$work/home XDG_CONFIG_HOME= PATH=$work/bin:$work/tools
passed=0 failed=0
check() {  # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
real_host=$(cd "$(dirname "$host")" && pwd -P)/$(basename "$host")

# Nothing installed: no browser found, nothing written.
out=$("$script" --host="$host" 2>&1); rc=$?
check "no browser found fails" [ $rc = 1 ]
check "and says so" grep -q "No browser found" <<<"$out"

# A browser is found by its program on PATH.
printf '#!/bin/sh\n' >"$work/bin/chromium"; chmod +x "$work/bin/chromium"
out=$("$script" --host="$host"); rc=$?
chromium_manifest=$HOME/.config/chromium/NativeMessagingHosts/com.quenlow.host.json
check "installs for the browser found" [ $rc = 0 ]
check "only that browser" [ ! -e "$HOME/.mozilla/native-messaging-hosts/com.quenlow.host.json" ]
expected='{
  "name": "com.quenlow.host",
  "description": "quenlow: access to pass password stores",
  "path": "'"$real_host"'",
  "type": "stdio",
  "allowed_origins": ["chrome-extension://hflpjijdbjmdnnclmpkohpaiphiffeda/"]
}'
check "the Chromium manifest" [ "$(cat "$chromium_manifest")" = "$expected" ]

# Named browsers, other ids, the Firefox form.
"$script" --host="$host" --browsers=firefox,librewolf --firefox-id=a@b --firefox-id=c@d >/dev/null
check "the Firefox manifest" grep -q '"allowed_extensions": \["a@b", "c@d"\]' "$HOME/.mozilla/native-messaging-hosts/com.quenlow.host.json"
check "LibreWolf's folder" [ -f "$HOME/.librewolf/native-messaging-hosts/com.quenlow.host.json" ]

# --print changes nothing.
out=$("$script" --host="$host" --browsers=brave --print)
check "--print shows the manifest" grep -q "would write $HOME/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.quenlow.host.json" <<<"$out"
check "--print writes nothing" [ ! -e "$HOME/.config/BraveSoftware" ]
out=$("$script" --host="$host" --browsers=chrome,vivaldi --system --print)
check "--system uses the system folders" grep -q "would write /etc/opt/chrome/native-messaging-hosts/com.quenlow.host.json" <<<"$out"
check "and skips browsers without one" grep -q "skipped vivaldi: it has no system-wide folder" <<<"$out"

# A custom folder holds one family's manifest.
"$script" --host="$host" --browsers=edge --dir="$work/custom" >/dev/null
check "--dir" grep -q chrome-extension "$work/custom/com.quenlow.host.json"
"$script" --host="$host" --browsers=edge,firefox --dir="$work/custom" >/dev/null 2>&1
check "--dir refuses two families" [ $? = 2 ]

# The doctor checks the manifests and talks to the host.
out=$("$script" doctor --host="$host" 2>&1)
check "doctor finds the manifest" grep -q "^ok    chromium: $chromium_manifest -> $real_host" <<<"$out"
check "doctor's round trip" grep -q "^ok    round trip through" <<<"$out"
check "doctor misses the store" grep -q "^FIX   no password store at $HOME/.password-store" <<<"$out"
sed -i 's|"path": ".*"|"path": "/nonexistent/quenlow"|' "$chromium_manifest"
out=$("$script" doctor --host="$host" 2>&1)
check "doctor sees a wrong path" grep -q "^FIX   chromium: the manifest points at /nonexistent/quenlow" <<<"$out"

# Uninstall removes what install wrote.
"$script" --uninstall --browsers=chromium,firefox >/dev/null
check "uninstall" [ ! -e "$chromium_manifest" ] && [ ! -e "$HOME/.mozilla/native-messaging-hosts/com.quenlow.host.json" ]

echo "$passed passed, $failed failed"
[ $failed = 0 ]
