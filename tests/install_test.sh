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
  tail head tr awk env id printf chmod gpg gpgconf find setsid timeout getent make cp ls touch rmdir; do
  p=$(command -v "$tool") && ln -s "$p" "$work/tools/$tool"
done
export HOME=$work/home XDG_CONFIG_HOME= PATH=$work/bin:$work/tools
passed=0 failed=0
check() {  # description, then a command that must succeed (or, after "!", fail)
  local what=$1 want=0; shift
  if [ "$1" = "!" ]; then want=1; shift; fi
  local rc=0; "$@" || rc=1
  if [ $rc = $want ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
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

# The allowed ids are the test extension's: install says so, with the command that sets them.
check "install tells of the test extension's ids" grep -q "^notice: the chromium browsers allow only the test extension (hflpjijdbjmdnnclmpkohpaiphiffeda).*--chromium-id=ID" <<<"$out"
if [ "$(id -u)" = 0 ]; then
  check "root is told where the manifests went" grep -q "^notice: you are root.*--system" <<<"$out"
else
  check "no root notice for a user" ! grep -q "you are root" <<<"$out"
fi

# Named browsers, other ids, the Firefox form.
"$script" --host="$host" --browsers=firefox,librewolf --firefox-id=a@b --firefox-id=c@d >/dev/null
check "the Firefox manifest" grep -q '"allowed_extensions": \["a@b", "c@d"\]' "$HOME/.mozilla/native-messaging-hosts/com.quenlow.host.json"
check "LibreWolf's folder" [ -f "$HOME/.librewolf/native-messaging-hosts/com.quenlow.host.json" ]

# --print changes nothing.
out=$("$script" --host="$host" --browsers=brave --print)
check "--print shows the manifest" grep -q "would write $HOME/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.quenlow.host.json" <<<"$out"
check "--print writes nothing" [ ! -e "$HOME/.config/BraveSoftware" ]
out=$("$script" --host="$work/not-yet/quenlow" --browsers=brave --print)
check "--print names a host not installed yet" grep -q "\"path\": \"$work/not-yet/quenlow\"" <<<"$out"
out=$(make -s -C "$(dirname "$script")/.." install uninstall PREFIX="$work/prefix" INSTALL_ARGS="--print --browsers=brave" 2>&1)
check "make install and uninstall with --print change nothing" test ! -e "$work/prefix" -a ! -e "$HOME/.config/BraveSoftware"
check "and say what they would do" grep -q "would install $work/prefix/bin/quenlow" <<<"$out"

# A browser counts as installed by its program or its own profile, never by a folder the script
# made: installing for Brave by name leaves Brave unknown to a later run.
"$script" --host="$host" --browsers=brave >/dev/null
out=$("$script" --host="$host" --print)
check "a folder the script made is no browser" ! grep -q BraveSoftware <<<"$out"
mkdir -p "$HOME/.config/vivaldi" && touch "$HOME/.config/vivaldi/Local State"
out=$("$script" --host="$host" --print)
check "a browser's own profile is" grep -q "would write $HOME/.config/vivaldi/NativeMessagingHosts" <<<"$out"
rm -rf "$HOME/.config/vivaldi" "$HOME/.config/BraveSoftware"
out=$("$script" --host="$host" --browsers=chrome,vivaldi --system --print)
check "--system uses the system folders" grep -q "would write /etc/opt/chrome/native-messaging-hosts/com.quenlow.host.json" <<<"$out"
check "and skips browsers without one" grep -q "skipped vivaldi: it has no system-wide folder" <<<"$out"

# A custom folder holds one family's manifest.
"$script" --host="$host" --browsers=edge --dir="$work/custom" >/dev/null
check "--dir" grep -q chrome-extension "$work/custom/com.quenlow.host.json"
"$script" --host="$host" --browsers=edge,firefox --dir="$work/custom" >/dev/null 2>&1
check "--dir refuses two families" [ $? = 2 ]

# The doctor checks each manifest and talks to the host it names.
out=$("$script" doctor --host="$host" 2>&1)
check "doctor round-trips the manifest's host" grep -q "^ok    chromium: $chromium_manifest -> $real_host answers" <<<"$out"
check "doctor tells of the test extension's ids" grep -q "^FIX   the chromium browsers allow only the test extension" <<<"$out"
check "doctor misses the store" grep -q "^FIX   no password store at .*/.password-store" <<<"$out"
out=$("$script" doctor --store=relative/store 2>&1)
check "doctor warns of a relative store path" grep -q "^note  the store path relative/store is relative" <<<"$out"

# The doctor decrypts an entry as a browser would, and names why it can't.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME" "$work/gnupg-other"
gpg --batch --quiet --passphrase '' --quick-gen-key me@doctor.invalid default default never 2>/dev/null
GNUPGHOME=$work/gnupg-other gpg --batch --quiet --passphrase '' --quick-gen-key other@doctor.invalid default default never 2>/dev/null
GNUPGHOME=$work/gnupg-other gpg --batch --export other@doctor.invalid | gpg --batch --quiet --import 2>/dev/null
mkdir -p "$work/store/site" "$work/foreign"
echo secret | gpg --batch --trust-model always -e -r me@doctor.invalid >"$work/store/site/me.gpg"
echo secret | gpg --batch --trust-model always -e -r other@doctor.invalid >"$work/foreign/other.gpg"
out=$("$script" doctor --store="$work/store" 2>&1)
check "doctor decrypts an entry" grep -q "^ok    decrypted $work/store/site/me.gpg as a browser would" <<<"$out"
check "a store without .gpg-id is no fault" grep -q "^note  $work/store has no .gpg-id" <<<"$out"
out=$("$script" doctor --store="$work/foreign" 2>&1)
check "doctor names an entry for another key" grep -q "^FIX   $work/foreign/other.gpg is encrypted to [0-9A-F]\{16\}, no secret key of yours" <<<"$out"
gpgconf --kill gpg-agent 2>/dev/null
unset GNUPGHOME

# Installed under a prefix, the script finds the host installed beside it.
mkdir -p "$work/prefix/bin" "$work/prefix/share/quenlow"
cp "$host" "$work/prefix/bin/quenlow"
cp "$script" "$(dirname "$script")/extension-ids.conf" "$work/prefix/share/quenlow/"
out=$(PATH=$work/tools "$work/prefix/share/quenlow/install.sh" --browsers=chromium --print)
check "the installed script finds the installed host" grep -q "\"path\": \"$work/prefix/bin/quenlow\"" <<<"$out"
sed -i 's|"path": ".*"|"path": "/nonexistent/quenlow"|' "$chromium_manifest"
out=$("$script" doctor --host="$host" 2>&1)
check "doctor sees a wrong path" grep -q "^FIX   chromium: the manifest points at /nonexistent/quenlow.*--browsers=chromium" <<<"$out"

# Uninstall removes what install wrote, for every browser (found or not), and the folders it made.
"$script" --uninstall >/dev/null
check "uninstall" test ! -e "$chromium_manifest" -a ! -e "$HOME/.mozilla/native-messaging-hosts/com.quenlow.host.json"
check "leaves no folder behind" test ! -e "$HOME/.config/chromium" -a ! -e "$HOME/.librewolf" -a ! -e "$HOME/.mozilla"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
