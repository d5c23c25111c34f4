#!/usr/bin/env bash
# The Windows installer under Wine: installed for all users with msiexec, it puts the host and a
# manifest for each browser family into Program Files and registers them under
# HKEY_LOCAL_MACHINE; the host it installed answers, and so does its quenlow-setup doctor;
# uninstalled, all of it is gone. Installed with the ids as its properties, the manifests allow
# them and the ids are kept; uninstalled, nothing of that stays either.
#   tests/windows/msi_test.sh path/to/quenlow.msi
set -uo pipefail
msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=tests/windows/wine_env.sh
. "$(dirname "$0")/wine_env.sh"
wineboot -i >/dev/null 2>&1 || true
dir="$WINEPREFIX/drive_c/Program Files/quenlow"
keys=(
  'HKLM\Software\Google\Chrome\NativeMessagingHosts\com.quenlow.host|chromium'
  'HKLM\Software\Chromium\NativeMessagingHosts\com.quenlow.host|chromium'
  'HKLM\Software\Microsoft\Edge\NativeMessagingHosts\com.quenlow.host|chromium'
  'HKLM\Software\Mozilla\NativeMessagingHosts\com.quenlow.host|firefox'
)
# The default value of a key, in the 64-bit view, or nothing.
value() { wine reg query "$1" /ve /reg:64 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'; }

check "msiexec installs" wine msiexec /i "$msi" /qn
check "the host is installed" test -f "$dir/quenlow.exe"
for k in "${keys[@]}"; do
  key=${k%|*} family=${k#*|}
  check "$key names the $family manifest" \
    test "$(value "$key")" = 'C:\Program Files\quenlow\com.quenlow.host.'"$family"'.json'
  check "which is there" test -f "$dir/com.quenlow.host.$family.json"
done
check "the manifest names the host beside it" grep -q '"path": "quenlow.exe"' "$dir/com.quenlow.host.chromium.json"
reply=$(printf '\x22\x00\x00\x00{"action":"match_domain","domain":"a"}' |
  wine "$dir/quenlow.exe" 2>/dev/null | od -An -v -tx1 | tr -d ' \n')
check "the installed host answers" test -n "$reply"
check "quenlow-setup is installed beside it" test -f "$dir/quenlow-setup.exe"
doctor=$(wine "$dir/quenlow-setup.exe" doctor --browsers=chrome 2>/dev/null | tr -d '\r')
check "its doctor follows the machine's key to the manifest and the host it names beside it" \
  grep -qF 'ok    chrome: C:\Program Files\quenlow\com.quenlow.host.chromium.json -> C:\Program Files\quenlow\quenlow.exe answers' <<<"$doctor"

check "msiexec uninstalls" wine msiexec /x "$msi" /qn
check "the folder is gone" test ! -e "$dir"
for k in "${keys[@]}"; do
  key=${k%|*}
  check "$key is gone" test -z "$(value "$key")"
done

# An administrator's ids, as the .msi's public properties.
data="$WINEPREFIX/drive_c/ProgramData/quenlow"
id=abcdefghijklmnopabcdefghijklmnop
check "msiexec installs with the ids as properties" \
  wine msiexec /i "$msi" /qn CHROMIUM_IDS="$id bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" FIREFOX_IDS=a@b
check "the Chromium manifest allows both ids" grep -q "chrome-extension://$id/" "$dir/com.quenlow.host.chromium.json"
check "and not the test extension's" \
  test -z "$(grep hflpjijdbjmdnnclmpkohpaiphiffeda "$dir/com.quenlow.host.chromium.json")"
check "the Firefox manifest allows its id" grep -q '"a@b"' "$dir/com.quenlow.host.firefox.json"
check "the ids are kept for quenlow-setup" grep -q "^CHROMIUM_EXTENSION_IDS=\"$id " "$data/extension-ids.conf"
check "the machine's key still names the manifest" \
  test "$(value 'HKLM\Software\Google\Chrome\NativeMessagingHosts\com.quenlow.host')" = 'C:\Program Files\quenlow\com.quenlow.host.chromium.json'
check "msiexec uninstalls it" wine msiexec /x "$msi" /qn
check "the folder is gone" test ! -e "$dir"
check "and the kept ids" test ! -e "$data"
finish
