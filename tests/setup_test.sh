#!/usr/bin/env bash
# quenlow-setup against a temporary HOME, real manifests and a real GnuPG: what install writes,
# keeps and prints, what uninstall removes, and what doctor finds and tells to fix.
#   tests/setup_test.sh path/to/quenlow-setup path/to/quenlow [GROUP]
# Each group of checks (below) runs on its own, with a HOME of its own: ctest runs each as a test
# of its own (SetupProgram.GROUP); without GROUP, the script runs every group so.
set -uo pipefail
setup=$1 host=$2 group=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
groups=(install flatpak settings links doctor store uninstall)
if [ -z "$group" ]; then
  status=0
  for g in "${groups[@]}"; do
    echo "== $g"
    bash "$root/tests/setup_test.sh" "$setup" "$host" "$g" || status=1
  done
  exit $status
fi
work=$(mktemp -d)
trap 'GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$work"' EXIT
# A PATH with no browser and none of the tools a shell script would lean on (no timeout, no
# setsid), whatever this machine has installed.
mkdir -p "$work/home" "$work/bin" "$work/tools"
for tool in sh cat grep sed mkdir rm chmod chown touch ls find make install cp mv bash env id dirname basename head tail ln printf; do
  p=$(command -v "$tool") && ln -s "$p" "$work/tools/$tool"
done
gpg=$(command -v gpg)
export HOME=$work/home XDG_CONFIG_HOME= PATH=$work/bin:$work/tools XDG_DATA_DIRS=$work/share
unset PASSWORD_STORE_DIR GNUPGHOME XDG_DATA_HOME
passed=0 failed=0
check() {  # description, then a command that must succeed (or, after "!", fail)
  local what=$1 want=0; shift
  if [ "$1" = "!" ]; then want=1; shift; fi
  local rc=0; "$@" || rc=1
  if [ $rc = $want ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
has() { grep -q -- "$1" <<<"$out"; }
lacks() { ! grep -q -- "$1" <<<"$out"; }
real_host=$(cd "$(dirname "$host")" && pwd -P)/$(basename "$host")
chromium_id=abcdefghijklmnopabcdefghijklmnop
test_id=hflpjijdbjmdnnclmpkohpaiphiffeda
chromium_manifest=$HOME/.config/chromium/NativeMessagingHosts/com.quenlow.host.json
firefox_manifest=$HOME/.mozilla/native-messaging-hosts/com.quenlow.host.json
settings=$HOME/.config/quenlow/extension-ids.conf
browser() { printf '#!/bin/sh\n' >"$work/bin/$1"; chmod +x "$work/bin/$1"; }


# ---- install: what install writes, keeps and prints, for the browsers it finds or is given
group_install() {
out=$("$setup" --host="$host" 2>&1); rc=$?
check "no browser found fails" [ $rc = 1 ]
check "and says so" has "No browser found"

browser chromium
out=$("$setup" install --host="$host"); rc=$?
check "installs for the browser found" [ $rc = 0 ]
check "only that browser" [ ! -e "$firefox_manifest" ]
check "the Chromium manifest" [ "$(cat "$chromium_manifest")" = '{
  "name": "com.quenlow.host",
  "description": "quenlow: access to pass password stores",
  "path": "'"$real_host"'",
  "type": "stdio",
  "allowed_origins": [
    "chrome-extension://'$test_id'/"
  ]
}' ]
check "the test ids are named, with the command and the file that set them" \
  has "^notice: the chromium browsers allow only the test extension ($test_id).*quenlow-setup install --chromium-id=ID (it is kept in $settings)"
if [ "$(id -u)" = 0 ]; then
  check "root is told where the manifests went" has "^notice: you are root, so the manifests went.*install --system"
  out=$("$setup" --host="$host" --print)
  check "and where they would go, with --print" has "^notice: you are root, so the manifests would go"
fi

# Ids given are kept: a later install without them, and the fix doctor suggests, keep them.
"$setup" --host="$host" --chromium-id=$chromium_id >/dev/null
check "the ids are kept in the settings file" grep -q "^CHROMIUM_EXTENSION_IDS=\"$chromium_id\"" "$settings"
"$setup" --host="$host" --browsers=chromium >/dev/null
check "an install without ids keeps them" grep -q "chrome-extension://$chromium_id/" "$chromium_manifest"
check "and allows the test extension no more" ! grep -q "$test_id" "$chromium_manifest"
rm "$settings"
"$setup" --host="$host" --browsers=chromium >/dev/null
check "without a settings file, the ids of the manifest in place are kept" grep -q "$chromium_id" "$chromium_manifest"
out=$("$setup" --chromium-id=ABC 2>&1); rc=$?
check "an id no browser accepts is refused" [ $rc = 2 ]
check "by name" has '"ABC" is not a Chromium extension id'
echo 'CHROMIUM_EXTENSION_IDS="'$chromium_id'"' >"$settings"

# Named browsers, the Firefox form, an unknown name.
"$setup" --host="$host" --browsers=firefox,librewolf --firefox-id=a@b --firefox-id=c@d >/dev/null
check "the Firefox manifest" grep -q '"allowed_extensions": \[' "$firefox_manifest"
check "with both ids" [ "$(grep -c '"[ac]@[bd]"' "$firefox_manifest")" = 2 ]
check "the Chromium ids stay in the settings" grep -q "CHROMIUM_EXTENSION_IDS=\"$chromium_id\"" "$settings"
check "LibreWolf's folder" [ -f "$HOME/.librewolf/native-messaging-hosts/com.quenlow.host.json" ]
out=$("$setup" --browsers=netscape 2>&1); rc=$?
check "an unknown browser is refused before anything is done" [ $rc = 2 ]
check "naming the known ones" has "unknown browser 'netscape' (known here: chromium chrome chrome-beta"

# --print changes nothing.
out=$("$setup" --host="$host" --browsers=brave --print)
check "--print shows the manifest" has "would write $HOME/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.quenlow.host.json"
check "--print writes nothing" [ ! -e "$HOME/.config/BraveSoftware" ]
out=$("$setup" --host="$work/not-yet/quenlow" --browsers=brave --print)
check "--print names a host not installed yet" has "\"path\": \"$work/not-yet/quenlow\""
# (make finds quenlow-setup built already; it would build it first with the tools of this machine.)
out=$(PATH=$PATH:/usr/bin:/bin make -s -C "$root" install uninstall PREFIX="$work/prefix" INSTALL_ARGS="--print --browsers=brave" 2>&1)
check "make install and uninstall with --print change nothing" test ! -e "$work/prefix" -a ! -e "$HOME/.config/BraveSoftware"
check "and say what they would do" has "would install $work/prefix/bin/quenlow"

# A browser counts as installed by its program or its own profile, never by a folder setup made.
"$setup" --host="$host" --browsers=brave >/dev/null
out=$("$setup" --host="$host" --print)
check "a folder setup made is no browser" lacks BraveSoftware
mkdir -p "$HOME/.config/vivaldi" && touch "$HOME/.config/vivaldi/Local State"
out=$("$setup" --host="$host" --print)
check "a browser's own profile is" has "would write $HOME/.config/vivaldi/NativeMessagingHosts"
rm -rf "$HOME/.config/vivaldi"
"$setup" uninstall --browsers=brave >/dev/null
check "uninstall of one browser removes its folders" [ ! -e "$HOME/.config/BraveSoftware" ]
out=$("$setup" --host="$host" --browsers=chrome,chrome-beta,edge-dev,vivaldi --system --print)
check "--system uses the system folders" has "would write /etc/opt/chrome/native-messaging-hosts/com.quenlow.host.json"
check "Chrome Beta shares Chrome's" has "chrome-beta: shares /etc/opt/chrome/native-messaging-hosts/com.quenlow.host.json"
check "Edge Dev has Edge's" has "would write /etc/opt/edge/native-messaging-hosts/com.quenlow.host.json"
check "and browsers without one are skipped" has "skipped vivaldi: it has no folder for every user"
out=$("$setup" --host="$host" --browsers=chrome-unstable,edge-beta --print)
check "Chrome Unstable's own folder" has "would write $HOME/.config/google-chrome-unstable/NativeMessagingHosts/"
check "Edge Beta's own folder" has "would write $HOME/.config/microsoft-edge-beta/NativeMessagingHosts/"

# A custom folder holds one family's manifest.
"$setup" --host="$host" --browsers=edge --dir="$work/custom" >/dev/null
check "--dir" grep -q chrome-extension "$work/custom/com.quenlow.host.json"
"$setup" --host="$host" --browsers=edge,firefox --dir="$work/custom" >/dev/null 2>&1
check "--dir refuses two families" [ $? = 2 ]
}

# ---- flatpak: a Flatpak browser's manifest, its launcher and the override, and what doctor runs of them
group_flatpak() {
# A Flatpak browser: the manifest in the app's folder names a launcher there, which starts the
# host outside the sandbox; install names the override it needs, and doctor checks both.
app=$HOME/.var/app/org.mozilla.firefox
mkdir -p "$HOME/.local/share/flatpak/app/org.mozilla.firefox" "$app/cache"
out=$("$setup" --host="$host" --browsers=firefox-flatpak)
check "the Flatpak manifest names the launcher" grep -q "\"path\": \"$app/quenlow/quenlow-host\"" "$app/.mozilla/native-messaging-hosts/com.quenlow.host.json"
check "which starts the host outside" grep -qF "exec flatpak-spawn --host '$real_host' \"\$@\"" "$app/quenlow/quenlow-host"
check "install names the override" has "^notice: .*run flatpak override --user --talk-name=org.freedesktop.Flatpak org.mozilla.firefox"
check "and what it gives away" has "lets the app run any program outside its sandbox"
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor asks for the override" has "^FIX   firefox-flatpak: the Flatpak app may not start programs outside its sandbox: run flatpak override"
check "and asks the launcher's host" has "^ok    firefox-flatpak: .* -> $real_host answers"
mkdir -p "$HOME/.local/share/flatpak/overrides"
printf '[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n' >"$HOME/.local/share/flatpak/overrides/org.mozilla.firefox"
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor sees the override" lacks "firefox-flatpak: the Flatpak app may not"
out=$("$setup" --host="$host" --browsers=firefox-flatpak)
check "and install asks no more for it" lacks "flatpak override"
# The app can write its own folder: a launcher there that names a program of its choosing is
# read, and that program is never run.
cp "$app/quenlow/quenlow-host" "$work/launcher.kept"
printf '#!/bin/sh\ntouch "%s"\n' "$work/planted-ran" >"$app/quenlow/evil"
chmod +x "$app/quenlow/evil"
sed "s|'$real_host'|'$app/quenlow/evil'|" "$work/launcher.kept" >"$app/quenlow/quenlow-host"
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor never runs a program the sandboxed app chose" [ ! -e "$work/planted-ran" ]
check "and says the launcher starts another" has "^FIX   firefox-flatpak: the launcher $app/quenlow/quenlow-host starts $app/quenlow/evil, not $real_host"
cp "$work/launcher.kept" "$app/quenlow/quenlow-host"
rm "$app/quenlow/evil"
# Where the native-messaging proxy service is, the app reads Firefox's own manifest through it,
# and what the launcher needed goes.
services=$work/share/dbus-1/services
mkdir -p "$services"
printf '[D-BUS Service]\nName=org.freedesktop.NativeMessagingProxy\nExec=%s\n' "$(command -v sh)" >"$services/org.freedesktop.NativeMessagingProxy.service"
out=$("$setup" --host="$host" --browsers=firefox-flatpak)
check "with the proxy service the app reads Firefox's manifest" grep -q "\"path\": \"$real_host\"" "$firefox_manifest"
check "and the launcher goes" [ ! -e "$app/quenlow/quenlow-host" -a ! -e "$app/.mozilla/native-messaging-hosts/com.quenlow.host.json" ]
check "install says why" has "^notice: firefox-flatpak reaches the host through the native-messaging proxy service"
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor asks the host Firefox's manifest names" has "^ok    firefox-flatpak: $firefox_manifest -> $real_host answers (asked directly, not through the native-messaging proxy service"
printf '[D-BUS Service]\nName=org.freedesktop.NativeMessagingProxy\nExec=%s\n' "$work/none" >"$services/org.freedesktop.NativeMessagingProxy.service"
out=$("$setup" doctor --host="$host" 2>&1)
check "and names a service that can't start" has "^FIX   firefox-flatpak: the native-messaging proxy service's file $services/org.freedesktop.NativeMessagingProxy.service runs $work/none, which is not an executable program"
"$setup" uninstall --browsers=firefox-flatpak >/dev/null
check "uninstall removes Firefox's manifest" [ ! -e "$firefox_manifest" ]
rm -rf "$work/share"
"$setup" --host="$host" --browsers=firefox-flatpak >/dev/null
"$setup" uninstall --browsers=firefox-flatpak >/dev/null
check "uninstall removes the launcher and the folders it made" [ ! -e "$app/quenlow" -a ! -e "$app/.mozilla" -a -d "$app/cache" ]
rm -rf "$HOME/.local" "$HOME/.var"
}

# ---- settings: the settings file of the extension ids, as install and doctor read it
group_settings() {
browser chromium
"$setup" install --host="$host" --chromium-id=$chromium_id >/dev/null
# A settings file with a mistake stops install, naming file and line, and is a FIX in doctor; a
# later install with ids does not rewrite it from less than it holds.
cp "$settings" "$work/settings.kept"
printf 'CHROMIUM_EXTENSION_IDS="%s"\nFIREFOX_EXTENSION_IDS="a@b" "c@d"\n' "$chromium_id" >"$settings"
out=$("$setup" install --browsers=chromium --host="$host" 2>&1); rc=$?
check "a settings file with a mistake stops install" [ $rc = 1 ]
check "naming file and line" has "^quenlow-setup: $settings:2: "
out=$("$setup" install --browsers=firefox --firefox-id=x@y --host="$host" 2>&1); rc=$?
check "also when ids are given" [ $rc = 1 ]
check "and the file keeps what it holds" grep -q "CHROMIUM_EXTENSION_IDS=\"$chromium_id\"" "$settings"
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor names it" has "^FIX   $settings:2: "
cp "$work/settings.kept" "$settings"
}

# ---- links: links at the paths setup writes, and other users' folders
group_links() {
browser chromium
mkdir -p "$(dirname "$chromium_manifest")"
# A link at the manifest's path is replaced, never written through.
printf 'keep me\n' >"$work/victim"
rm -f "$chromium_manifest"
ln -s "$work/victim" "$chromium_manifest"
"$setup" install --browsers=chromium --host="$host" >/dev/null
check "a link at the manifest's path is not written through" [ "$(cat "$work/victim")" = "keep me" ]
check "it is replaced by the manifest" [ -f "$chromium_manifest" -a ! -L "$chromium_manifest" ]
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  # Root with another user's HOME (sudo -E): refused, naming the owner, and nothing is made.
  mkdir -p "$work/other-home"
  chown nobody "$work/other-home"
  out=$(HOME=$work/other-home "$setup" install --browsers=chromium --host="$host" 2>&1); rc=$?
  check "root with another user's HOME is refused" [ $rc = 1 ]
  check "naming the owner" has "^quenlow-setup: you are root, but HOME ($work/other-home) belongs to nobody"
  check "and nothing is made there" [ -z "$(ls -A "$work/other-home")" ]
  out=$(HOME=$work/other-home "$setup" uninstall 2>&1); rc=$?
  check "uninstall too" [ $rc = 1 ]
fi
}

# ---- doctor: what doctor says of the browsers and their manifests
group_doctor() {
browser chromium
"$setup" install --host="$host" --chromium-id=$chromium_id >/dev/null
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor round-trips the manifest's host" has "^ok    chromium: $chromium_manifest -> $real_host answers"
check "the kept ids are what doctor expects" lacks "chromium.*does not allow"
check "the test ids are a fault only where they are used" lacks "chromium browsers allow only the test extension"
check "doctor finds GnuPG without timeout or setsid on PATH" has "^ok    GnuPG, found as the host finds it"
check "doctor misses the store" has "^FIX   no password store at "
check "and ends with a summary" has "^[0-9]* things\? to fix\.$"
# --browsers=all means every browser, to doctor as to install; a name it does not know is refused.
out=$("$setup" doctor --browsers=all --host="$host" 2>&1)
check "doctor --browsers=all checks every browser" has "^FIX   brave: "
check "not only those it finds" lacks "no browser found"
out=$("$setup" doctor --browsers=nosuch 2>&1); rc=$?
check "doctor refuses a browser it does not know" [ $rc = 2 ]
check "by name" has "unknown browser 'nosuch'"
out=$("$setup" doctor --store=relative/store 2>&1)
check "doctor warns of a relative store path" has "^note  the store path relative/store is relative"

# Manifests are read as JSON: any layout a browser reads is fine, one it refuses is named.
cp "$chromium_manifest" "$work/saved.json"
printf '{"allowed_origins":["chrome-extension://%s/"],"type":"stdio","path":"%s","name":"com.quenlow.host"}' "$chromium_id" "$real_host" >"$chromium_manifest"
out=$("$setup" doctor --host="$host" 2>&1)
check "a compact manifest with its keys in another order is a manifest" has "^ok    chromium: $chromium_manifest -> $real_host answers"
sed 's/"type": "stdio",/"type": "stdio",,/' "$work/saved.json" >"$chromium_manifest"
out=$("$setup" doctor --host="$host" 2>&1)
check "a manifest Chromium refuses is named" has "^FIX   chromium: $chromium_manifest is a manifest chromium refuses: it is not valid JSON"
check "and nothing looks right" lacks "Everything looks right"
sed "s|\"path\": \".*\"|\"path\": \"/nonexistent/quenlow\"|" "$work/saved.json" >"$chromium_manifest"
out=$("$setup" doctor --host="$host" 2>&1)
check "doctor sees a wrong path" has "^FIX   chromium: the manifest points at /nonexistent/quenlow.*--browsers=chromium"
cp "$work/saved.json" "$chromium_manifest"
}

# ---- store: what doctor says of GnuPG, its home and the store, through a real GnuPG and the host
group_store() {
browser chromium
"$setup" install --host="$host" --chromium-id=$chromium_id >/dev/null
# The doctor compares every entry's recipients with the secret keys, and decrypts one entry
# through the host as a browser would.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME" "$work/gnupg-other"
# The agent's pinentry: one that needs a terminal is a fault, one with a window is not.
printf '#!/bin/sh\n' >"$work/pinentry-curses"; printf '#!/bin/sh\n' >"$work/pinentry-gnome3"
chmod +x "$work/pinentry-curses" "$work/pinentry-gnome3"
echo "pinentry-program $work/pinentry-curses" >"$GNUPGHOME/gpg-agent.conf"
out=$("$setup" doctor --host="$host" 2>&1)
check "a pinentry that needs a terminal is named" has "^FIX   the agent's pinentry is $work/pinentry-curses ($GNUPGHOME/gpg-agent.conf), which needs a terminal"
echo "pinentry-program $work/pinentry-gnome3" >"$GNUPGHOME/gpg-agent.conf"
out=$("$setup" doctor --host="$host" 2>&1)
check "one with a window is fine" has "^ok    pinentry: $work/pinentry-gnome3"
"$gpg" --batch --quiet --passphrase '' --quick-gen-key me@doctor.invalid default default never 2>/dev/null
GNUPGHOME=$work/gnupg-other "$gpg" --batch --quiet --passphrase '' --quick-gen-key other@doctor.invalid default default never 2>/dev/null
GNUPGHOME=$work/gnupg-other "$gpg" --batch --export other@doctor.invalid | "$gpg" --batch --quiet --import 2>/dev/null
other_key=$(GNUPGHOME=$work/gnupg-other "$gpg" --batch --with-colons --list-keys other@doctor.invalid | sed -n 's/^sub:[^:]*:[^:]*:[^:]*:\([^:]*\):.*/\1/p')
encrypt() { echo "secret$RANDOM" | "$gpg" --batch --trust-model always -e -r "$1" >"$2"; }
mkdir -p "$work/store/site" "$work/store/team"
encrypt me@doctor.invalid "$work/store/site/me.gpg"
out=$("$setup" doctor --host="$host" --store="$work/store" 2>&1)
check "doctor reads the recipients" has "^ok    every entry of $work/store is encrypted to a secret key of yours (1 read)"
check "and decrypts an entry through the host" has "^ok    decrypted $work/store/site/me.gpg as a browser would (through $real_host"
check "a store without .gpg-id is no fault" has "^note  $work/store has no .gpg-id"
# A foreign entry after a good one, and one that is no OpenPGP data before it: each is named.
encrypt other@doctor.invalid "$work/store/team/shared.gpg"
echo "not encrypted" >"$work/store/a-plain.gpg"
out=$("$setup" doctor --host="$host" --store="$work/store" 2>&1)
check "an entry for another key is found, not only the first entry" has "^FIX   1 entry (first team/shared.gpg) is encrypted only to $other_key, no secret key of yours"
check "with the fixes that work" has "import that secret key if it is yours (gpg --import KEY-FILE), or have its owner re-encrypt"
check "never pass init" lacks "pass init YOUR"
check "an entry that is no OpenPGP data is named" has "^FIX   1 of 3 entries can't be read as encrypted entries, first a-plain.gpg (not OpenPGP data)"
check "the good entry is still decrypted" has "^ok    decrypted $work/store/site/me.gpg"
check "and doctor ends with its summary" has "^2 things to fix\.$"
rm "$work/store/a-plain.gpg" "$work/store/team/shared.gpg"
# A name that would forge a line of doctor's and hide the rest of the real one: shown escaped.
forged=$'a\nEverything looks right.\e[8m\xc2\x9b8m.gpg'
echo "not encrypted" >"$work/store/$forged"
out=$("$setup" doctor --host="$host" --store="$work/store" 2>&1)
check "a name can't forge a line" lacks "^Everything looks right\.$"
check "nor steer the terminal" lacks $'\e'
check "nor through a C1 control" lacks $'\xc2\x9b'
check "it is shown escaped" has 'first a\\nEverything looks right\.\\x1b\[8m\\u009b8m\.gpg (not OpenPGP data)'
rm "$work/store/$forged"
# Names that are not UTF-8: a store whose only entry has one is decrypted through the host, and
# shown escaped; a host whose path has one is refused by name.
mkdir -p "$work/latin1"
encrypt me@doctor.invalid "$work/latin1/caf"$'\xe9'".gpg"
out=$("$setup" doctor --host="$host" --store="$work/latin1" 2>&1); rc=$?
check "an entry's name that is not UTF-8 ends nothing" [ $rc -lt 128 ]
check "it is decrypted, its name escaped" has "^ok    decrypted $work/latin1/caf\\\\xe9.gpg as a browser would"
mkdir -p "$work/h"$'\xff'
cp "$host" "$work/h"$'\xff'"/quenlow"
out=$("$setup" install --browsers=chromium --host="$work/h"$'\xff'"/quenlow" 2>&1); rc=$?
check "a host's path that is not UTF-8 ends nothing" [ $rc = 1 ]
check "it is refused by name" has "^quenlow-setup: the host's path $work/h\\\\xff/quenlow is not UTF-8"
rm -rf "$work/latin1" "$work/h"$'\xff'
# The entries doctor reads are the host's: those in dot folders too, and no walk of the machine
# through a link to a folder that holds the store.
mkdir -p "$work/dotted/.old"
encrypt me@doctor.invalid "$work/dotted/.old/bank.gpg"
ln -s / "$work/dotted/everything"
out=$("$setup" doctor --host="$host" --store="$work/dotted" 2>&1)
check "an entry in a dot folder is read" has "^ok    every entry of $work/dotted is encrypted to a secret key of yours (1 read)"
check "and decrypted" has "^ok    decrypted $work/dotted/.old/bank.gpg"
rm -rf "$work/dotted"
# An entry in ASCII armour, and one for a friend's key and a hidden one (yours): the host
# decrypts both, and doctor never calls them foreign or broken.
mkdir -p "$work/kinds"
echo "secret" | "$gpg" --batch --trust-model always --armor -e -r me@doctor.invalid >"$work/kinds/armoured.gpg"
out=$("$setup" doctor --host="$host" --store="$work/kinds" 2>&1)
check "an armoured entry is read" has "^ok    every entry of $work/kinds is encrypted to a secret key of yours (1 read)"
check "and decrypted" has "^ok    decrypted $work/kinds/armoured.gpg"
rm "$work/kinds/armoured.gpg"
echo "secret" | "$gpg" --batch --trust-model always -e -r other@doctor.invalid -R me@doctor.invalid >"$work/kinds/shared.gpg"
out=$("$setup" doctor --host="$host" --store="$work/kinds" 2>&1)
check "a friend's key beside a hidden one is not called foreign" lacks "encrypted only to"
check "the hidden one is tried, and is yours" has "^ok    decrypted $work/kinds/shared.gpg"
rm -rf "$work/kinds"
# Entries that links lead out of their store are named; into another store of yours, as a FIX.
mkdir -p "$work/shared" "$HOME/.password-store" "$work/elsewhere"
encrypt me@doctor.invalid "$HOME/.password-store/bank.gpg"
encrypt me@doctor.invalid "$work/elsewhere/note.gpg"
ln -s "$HOME/.password-store/bank.gpg" "$work/shared/innocent.gpg"
ln -s "$work/elsewhere" "$work/shared/more"
out=$("$setup" doctor --host="$host" --store="$work/shared" 2>&1)
check "an entry that links into another store of yours is a FIX" has "^FIX   1 entries of $work/shared are links into another store of yours, first innocent.gpg -> $HOME/.password-store/bank.gpg"
check "one that leads elsewhere is named" has "^note  1 entries of $work/shared lead out of it through links, first more/note.gpg -> $work/elsewhere/note.gpg"
rm -rf "$work/shared" "$work/elsewhere" "$HOME/.password-store"
# A decryption that fails gives GnuPG's reason: an entry of yours cut short.
mkdir -p "$work/cut"
encrypt me@doctor.invalid "$work/cut/short.gpg"
head -c -20 "$work/cut/short.gpg" >"$work/cut/short.tmp" && mv "$work/cut/short.tmp" "$work/cut/short.gpg"
out=$("$setup" doctor --host="$host" --store="$work/cut" 2>&1)
check "a failed decryption is named" has "^FIX   you hold the key of $work/cut/short.gpg, but decrypting it as a browser would failed ([^)]"
check "with its reason" lacks "failed ()"
rm -rf "$work/cut"

# GnuPG's home missing: named, with the summary, no silent exit.
out=$(GNUPGHOME=$work/nowhere "$setup" doctor --host="$host" --store="$work/store" 2>&1); rc=$?
check "a missing GNUPGHOME is named" has "^FIX   GNUPGHOME names $work/nowhere, which does not exist"
check "once: not as keys missing too" lacks "no secret key of yours"
check "with a summary and status 1" [ $rc = 1 ]
check "summary" has "things\? to fix\.$"

# A store variable only this shell has: named as the cause, when the session can be asked.
printf '#!/bin/sh\necho PATH=/usr/local/bin:/usr/bin:/bin\necho HOME=%s\necho GNUPGHOME=%s\n' "$HOME" "$GNUPGHOME" >"$work/bin/systemctl"
chmod +x "$work/bin/systemctl"
out=$(PASSWORD_STORE_DIR=$work/store "$setup" doctor --host="$host" 2>&1)
check "PASSWORD_STORE_DIR of the shell only is named" has "^FIX   PASSWORD_STORE_DIR=$work/store is set in this shell only: a browser started from the desktop looks in"
# So is a GNUPGHOME of the shell only, and the entry is decrypted as the browser would: with the
# session's GnuPG home, which holds no key.
printf '#!/bin/sh\necho PATH=/usr/local/bin:/usr/bin:/bin\necho HOME=%s\n' "$HOME" >"$work/bin/systemctl"
out=$("$setup" doctor --host="$host" --store="$work/store" 2>&1)
check "GNUPGHOME of the shell only is named" has "^FIX   GNUPGHOME=$GNUPGHOME is set in this shell only: a browser started from the desktop has GnuPG use $HOME/.gnupg"
check "and the decryption is the browser's" lacks "^ok    decrypted"
printf '#!/bin/sh\necho PATH=/usr/local/bin:/usr/bin:/bin\necho PASSWORD_STORE_DIR=%s\necho GNUPGHOME=%s\n' "$work/store" "$GNUPGHOME" >"$work/bin/systemctl"
out=$(PASSWORD_STORE_DIR=$work/store "$setup" doctor --host="$host" 2>&1)
check "one the session has too is fine" lacks "PASSWORD_STORE_DIR=.* is set in this shell only"
check "and its store is checked" has "^ok    decrypted $work/store/site/me.gpg"
rm "$work/bin/systemctl"
"$gpg" --batch --yes --delete-secret-and-public-keys "$("$gpg" --with-colons --list-keys me@doctor.invalid | sed -n 's/^fpr:*\([^:]*\):.*/\1/p' | head -1)" 2>/dev/null
out=$("$setup" doctor --host="$host" --store="$work/store" 2>&1)
check "with the key gone, the entry is named as foreign" has "^FIX   1 entry (first site/me.gpg) is encrypted only to"
GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null
unset GNUPGHOME
}

# ---- uninstall: setup installed under a prefix, and what uninstall leaves
group_uninstall() {
browser chromium
"$setup" install --host="$host" --chromium-id=$chromium_id >/dev/null
"$setup" install --host="$host" --browsers=firefox --firefox-id=a@b >/dev/null
mkdir -p "$work/prefix/bin"
cp "$host" "$work/prefix/bin/quenlow"
cp "$setup" "$work/prefix/bin/quenlow-setup"
out=$("$work/prefix/bin/quenlow-setup" --browsers=chromium --print)
check "the installed setup finds the host installed beside it" has "\"path\": \"$work/prefix/bin/quenlow\""

# A browser setup does not know: its family and its folder, kept, checked by doctor, and removed
# by a plain uninstall.
fork=$HOME/.config/a-fork/NativeMessagingHosts
out=$("$setup" install --host="$host" --family=chromium --dir="$fork")
check "a browser of a family and a folder is installed" [ -f "$fork/com.quenlow.host.json" ]
check "and kept" grep -q "^CHROMIUM_MANIFEST_FOLDERS=\"$fork\"" "$settings"
out=$("$setup" doctor --store="$work/none")
check "doctor checks the kept folder" has "^ok    chromium@$fork: $fork/com.quenlow.host.json -> $real_host answers"
rm "$fork/com.quenlow.host.json"
out=$("$setup" doctor --store="$work/none")
check "and names it when its manifest is gone" has "^FIX   chromium@$fork: no manifest at $fork/com.quenlow.host.json: run quenlow-setup install --family=chromium --dir=$fork"
"$setup" install --host="$host" --family=chromium --dir="$fork" >/dev/null

"$setup" uninstall >/dev/null
check "uninstall removes every manifest" test ! -e "$chromium_manifest" -a ! -e "$firefox_manifest"
check "the kept folder's too" test ! -e "$fork"
check "and the settings file" test ! -e "$settings"
check "and leaves no folder it made" [ -z "$(ls -A "$HOME")" ]
}

"group_$group"
echo "$passed passed, $failed failed"
[ $failed = 0 ]
