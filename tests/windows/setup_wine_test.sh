#!/usr/bin/env bash
# quenlow-setup.exe under Wine, with Wine's own registry: install points each browser's key at a
# manifest beside the host and keeps the ids given; doctor reads the keys and the manifests as a
# browser does and asks the host; uninstall removes the keys, the manifests and the settings.
#   tests/windows/setup_wine_test.sh path/to/quenlow-setup.exe
set -uo pipefail
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=tests/windows/wine_env.sh
. "$(dirname "$0")/wine_env.sh"
wineboot -i >/dev/null 2>&1 || true
dir="$WINEPREFIX/drive_c/quenlow"
mkdir -p "$dir"
cp "$setup" "$(dirname "$setup")/quenlow.exe" "$dir/"
value() { wine reg query "$1" /ve /reg:64 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'; }
run() { wine "$dir/quenlow-setup.exe" "$@" 2>/dev/null | tr -d '\r'; }
chrome='HKCU\Software\Google\Chrome\NativeMessagingHosts\com.quenlow.host'
mozilla='HKCU\Software\Mozilla\NativeMessagingHosts\com.quenlow.host'
id=abcdefghijklmnopabcdefghijklmnop

out=$(run install --browsers=chrome,brave,firefox --chromium-id=$id)
check "install says what it did" grep -q '^installed for chrome: HKCU\\Software\\Google\\Chrome' <<<"$out"
check "Brave shares Chrome's key" grep -q '^brave: shares HKCU\\Software\\Google\\Chrome' <<<"$out"
check "Chrome's key names the Chromium manifest" test "$(value "$chrome")" = 'C:\quenlow\com.quenlow.host.chromium.json'
check "Mozilla's key the Firefox manifest" test "$(value "$mozilla")" = 'C:\quenlow\com.quenlow.host.firefox.json'
check "the manifest names the host beside it" grep -qF '"path": "C:\\quenlow\\quenlow.exe"' "$dir/com.quenlow.host.chromium.json"
check "and allows the id given" grep -q "chrome-extension://$id/" "$dir/com.quenlow.host.chromium.json"
appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming | head -1)
check "the ids are kept in %APPDATA%" grep -q "CHROMIUM_EXTENSION_IDS=\"$id\"" "$appdata/quenlow/extension-ids.conf"
out=$(run install --browsers=chrome)
check "a later install keeps them" grep -q "chrome-extension://$id/" "$dir/com.quenlow.host.chromium.json"

out=$(run doctor --browsers=chrome,firefox)
check "doctor reads the key and asks the host" grep -q '^ok    chrome: C:\\quenlow\\com.quenlow.host.chromium.json -> C:\\quenlow\\quenlow.exe answers' <<<"$out"
check "doctor names the test ids where they are used" grep -q '^FIX   the firefox browsers allow only the test extension' <<<"$out"
check "and ends with its summary" grep -q 'things\? to fix\.$' <<<"$out"
wine reg delete "$mozilla" /f >/dev/null 2>&1
out=$(run doctor --browsers=firefox)
check "doctor misses a key" grep -q '^FIX   firefox: no registry key HKCU\\Software\\Mozilla\\NativeMessagingHosts\\com.quenlow.host names a manifest: run quenlow-setup install --browsers=firefox' <<<"$out"

run install --browsers=edge >/dev/null
run uninstall --browsers=chrome >/dev/null
check "uninstall of one browser removes its key" test -z "$(value "$chrome")"
check "and keeps the manifest another browser's key names" test -f "$dir/com.quenlow.host.chromium.json"
out=$(run uninstall)
check "uninstall removes the keys" test -z "$(value "$chrome")"
check "the manifests" test ! -e "$dir/com.quenlow.host.chromium.json"
check "and the settings" test ! -e "$appdata/quenlow"
finish
