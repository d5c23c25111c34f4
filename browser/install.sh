#!/usr/bin/env bash
# Installs the quenlow native-messaging host for your browsers: writes the manifest that tells a
# browser where the host is and which extensions may start it. Needs no root for your own user.
#
#   browser/install.sh [options]            install for the browsers found (your user)
#   browser/install.sh --uninstall          remove the manifests again
#   browser/install.sh doctor               check the setup and say what to fix
#
# Options:
#   --host=PATH         the host program (default: quenlow next to this script, in ../bin, or on PATH)
#   --browsers=LIST     comma-separated: chromium,chrome,brave,vivaldi,edge,firefox,librewolf, or
#                       all (default: the browsers found on this machine)
#   --system            for all users (needs root) instead of your user
#   --dir=FOLDER        write the manifest into FOLDER instead (one browser family: give --browsers)
#   --print             show what would be written or removed, change nothing
#   --uninstall         remove the manifests
#   --chromium-id=ID    extension id allowed in the Chromium family (repeatable)
#   --firefox-id=ID     add-on id allowed in the Firefox family (repeatable)
set -euo pipefail
export LC_ALL=C

readonly NAME=com.quenlow.host
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---- settings ----
CHROMIUM_EXTENSION_IDS=""
FIREFOX_EXTENSION_IDS=""
for conf in "$here/extension-ids.conf" "$here/../share/quenlow/extension-ids.conf"; do
  # shellcheck source=/dev/null
  if [ -f "$conf" ]; then . "$conf"; break; fi
done

host="" browsers="" scope=user dir="" print=0 action=install
chromium_ids=() firefox_ids=()
for arg in "$@"; do
  case "$arg" in
    doctor) action=doctor ;;
    --host=*) host=${arg#*=} ;;
    --browsers=*) browsers=${arg#*=} ;;
    --system) scope=system ;;
    --dir=*) dir=${arg#*=} ;;
    --print) print=1 ;;
    --uninstall) action=uninstall ;;
    --chromium-id=*) chromium_ids+=("${arg#*=}") ;;
    --firefox-id=*) firefox_ids+=("${arg#*=}") ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
  esac
done
[ ${#chromium_ids[@]} -gt 0 ] || read -r -a chromium_ids <<<"$CHROMIUM_EXTENSION_IDS"
[ ${#firefox_ids[@]} -gt 0 ] || read -r -a firefox_ids <<<"$FIREFOX_EXTENSION_IDS"

os=$(uname -s)
home=${HOME:?HOME is not set}

# ---- the browsers: family, user folder, system folder, programs that show it is installed ----
browser_info() {  # name -> "family|user dir|system dir|programs"
  local b=$1
  if [ "$os" = Darwin ]; then
    local as="$home/Library/Application Support"
    case "$b" in
      chromium) echo "chromium|$as/Chromium/NativeMessagingHosts|/Library/Application Support/Chromium/NativeMessagingHosts|/Applications/Chromium.app" ;;
      chrome) echo "chromium|$as/Google/Chrome/NativeMessagingHosts|/Library/Google/Chrome/NativeMessagingHosts|/Applications/Google Chrome.app" ;;
      # Brave reads Google Chrome's folder on macOS.
      brave) echo "chromium|$as/Google/Chrome/NativeMessagingHosts|/Library/Google/Chrome/NativeMessagingHosts|/Applications/Brave Browser.app" ;;
      vivaldi) echo "chromium|$as/Vivaldi/NativeMessagingHosts||/Applications/Vivaldi.app" ;;
      edge) echo "chromium|$as/Microsoft Edge/NativeMessagingHosts|/Library/Microsoft/Edge/NativeMessagingHosts|/Applications/Microsoft Edge.app" ;;
      firefox) echo "firefox|$as/Mozilla/NativeMessagingHosts|/Library/Application Support/Mozilla/NativeMessagingHosts|/Applications/Firefox.app" ;;
      librewolf) echo "firefox|$as/LibreWolf/NativeMessagingHosts||/Applications/LibreWolf.app" ;;
      *) return 1 ;;
    esac
    return 0
  fi
  local cfg=${XDG_CONFIG_HOME:-$home/.config}
  case "$b" in
    chromium) echo "chromium|$cfg/chromium/NativeMessagingHosts|/etc/chromium/native-messaging-hosts|chromium chromium-browser" ;;
    chrome) echo "chromium|$cfg/google-chrome/NativeMessagingHosts|/etc/opt/chrome/native-messaging-hosts|google-chrome google-chrome-stable" ;;
    brave) echo "chromium|$cfg/BraveSoftware/Brave-Browser/NativeMessagingHosts||brave-browser brave" ;;
    vivaldi) echo "chromium|$cfg/vivaldi/NativeMessagingHosts||vivaldi vivaldi-stable" ;;
    edge) echo "chromium|$cfg/microsoft-edge/NativeMessagingHosts|/etc/opt/edge/native-messaging-hosts|microsoft-edge microsoft-edge-stable" ;;
    firefox) echo "firefox|$home/.mozilla/native-messaging-hosts|/usr/lib/mozilla/native-messaging-hosts|firefox firefox-esr" ;;
    librewolf) echo "firefox|$home/.librewolf/native-messaging-hosts||librewolf" ;;
    *) return 1 ;;
  esac
}
readonly ALL="chromium chrome brave vivaldi edge firefox librewolf"

field() { echo "$1" | cut -d'|' -f"$2"; }

installed() {  # a browser counts as installed when one of its programs, or its folder's parent, is there
  local info=$1 p
  if [ "$os" = Darwin ]; then
    [ -e "$(field "$info" 4)" ] && return 0
  else
    for p in $(field "$info" 4); do command -v "$p" >/dev/null 2>&1 && return 0; done
  fi
  [ -d "$(dirname "$(field "$info" 2)")" ]
}

find_host() {
  local c
  for c in "$host" "$here/quenlow" "$here/../bin/quenlow" "$here/../build/release/quenlow" "$(command -v quenlow 2>/dev/null || true)"; do
    [ -n "$c" ] && [ -x "$c" ] && [ -f "$c" ] && { (cd "$(dirname "$c")" && echo "$(pwd -P)/$(basename "$c")"); return 0; }
  done
  return 1
}

json_string() {  # a JSON string literal for $1
  local s=$1
  s=${s//\\/\\\\}; s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

manifest() {  # family host-path -> the manifest text
  local family=$1 path=$2 list="" id
  if [ "$family" = chromium ]; then
    for id in "${chromium_ids[@]}"; do list+="${list:+, }$(json_string "chrome-extension://$id/")"; done
    key=allowed_origins
  else
    for id in "${firefox_ids[@]}"; do list+="${list:+, }$(json_string "$id")"; done
    key=allowed_extensions
  fi
  cat <<EOF
{
  "name": "$NAME",
  "description": "quenlow: access to pass password stores",
  "path": $(json_string "$path"),
  "type": "stdio",
  "$key": [$list]
}
EOF
}

selected() {
  local b
  if [ -n "$browsers" ] && [ "$browsers" != all ]; then
    echo "${browsers//,/ }"
  elif [ "$browsers" = all ] || [ -n "$dir" ]; then
    echo "$ALL"
  else
    for b in $ALL; do
      if installed "$(browser_info "$b")"; then echo "$b"; fi
    done
  fi
  return 0
}

# ---- install / uninstall ----
run_install() {
  local path b info family target file done_any=0
  if [ "$action" = install ]; then
    path=$(find_host) || { echo "install.sh: no quenlow program found; build it (make build) or give --host=PATH" >&2; exit 1; }
  fi
  local list; list=$(selected)
  if [ -z "$list" ]; then
    echo "No browser found. Name them with --browsers=chromium,firefox,... (or --browsers=all)."
    exit 1
  fi
  if [ -n "$dir" ]; then
    local families; families=$(for b in $list; do info=$(browser_info "$b") || continue; field "$info" 1; done | sort -u)
    if [ "$(echo "$families" | wc -l)" -ne 1 ]; then
      echo "install.sh: --dir holds one manifest: choose browsers of one family with --browsers" >&2
      exit 2
    fi
  fi
  declare -A written=()
  for b in $list; do
    if ! info=$(browser_info "$b"); then echo "skipped $b: not a browser this script knows"; continue; fi
    family=$(field "$info" 1)
    if [ -n "$dir" ]; then
      target=$dir
    elif [ $scope = system ]; then
      target=$(field "$info" 3)
      if [ -z "$target" ]; then echo "skipped $b: it has no system-wide folder; install for your user"; continue; fi
    else
      target=$(field "$info" 2)
    fi
    file="$target/$NAME.json"
    if [ -n "${written[$file]:-}" ]; then echo "$b: shares $file (done above)"; continue; fi
    written[$file]=1
    if [ "$action" = uninstall ]; then
      if [ ! -e "$file" ]; then echo "skipped $b: nothing at $file"; continue; fi
      if [ $print = 1 ]; then echo "would remove $file"; else rm -f "$file" && echo "removed $file"; fi
    elif [ $print = 1 ]; then
      echo "would write $file:"; manifest "$family" "$path" | sed 's/^/    /'
    else
      if ! mkdir -p "$target" 2>/dev/null || ! manifest "$family" "$path" >"$file.tmp" 2>/dev/null; then
        rm -f "$file.tmp" 2>/dev/null || true
        echo "failed $b: can't write $file$([ $scope = system ] && echo ' (run as root for --system)')"
        continue
      fi
      mv "$file.tmp" "$file"
      echo "installed for $b: $file -> $path"
    fi
    done_any=1
  done
  [ $done_any = 1 ] || exit 1
}

# ---- doctor ----
problems=0
ok() { echo "ok    $*"; }
bad() { echo "FIX   $*"; problems=$((problems + 1)); }
note() { echo "note  $*"; }

run_doctor() {
  local b info file path
  for b in $ALL; do
    info=$(browser_info "$b")
    installed "$info" || continue
    file="$(field "$info" 2)/$NAME.json"
    [ -f "$file" ] || { sys="$(field "$info" 3)/$NAME.json"; [ -f "$sys" ] && file=$sys; }
    if [ ! -f "$file" ]; then bad "$b: no manifest at $file: run browser/install.sh --browsers=$b"; continue; fi
    if ! grep -q "\"name\": \"$NAME\"" "$file" || ! grep -q '"type": "stdio"' "$file"; then
      bad "$b: $file is not a manifest for $NAME: reinstall it"; continue
    fi
    path=$(sed -n 's/^ *"path": "\(.*\)",$/\1/p' "$file")
    if [ ! -x "$path" ]; then bad "$b: the manifest points at $path, which is not an executable program: reinstall with --host=PATH"; continue; fi
    local id missing=""
    if [ "$(field "$info" 1)" = chromium ]; then
      for id in "${chromium_ids[@]}"; do grep -q "chrome-extension://$id/" "$file" || missing+=" $id"; done
    else
      for id in "${firefox_ids[@]}"; do grep -q "\"$id\"" "$file" || missing+=" $id"; done
    fi
    if [ -n "$missing" ]; then bad "$b: the manifest does not allow the extension$missing: reinstall"; else ok "$b: $file -> $path"; fi
  done

  # A browser started from the desktop has a short PATH, not the one of your shell.
  local desktop_path=/usr/local/bin:/usr/bin:/bin
  if PATH=$desktop_path command -v gpg2 >/dev/null 2>&1 || PATH=$desktop_path command -v gpg >/dev/null 2>&1; then
    ok "GnuPG is on the PATH a desktop browser has ($desktop_path)"
  else
    bad "no gpg or gpg2 in $desktop_path: install GnuPG there (a browser started from the desktop won't see your shell's PATH)"
  fi

  if command -v gpgconf >/dev/null 2>&1; then
    local pinentry
    pinentry=$(gpgconf --list-options gpg-agent 2>/dev/null | awk -F: '$1 == "pinentry-program" { print $10 }' | tr -d '"')
    [ -n "$pinentry" ] || pinentry=$(command -v pinentry 2>/dev/null || true)
    [ -n "$pinentry" ] && pinentry=$(readlink -f "$pinentry" 2>/dev/null || echo "$pinentry")
    case "$pinentry" in
      "") bad "no pinentry found: install one with a window (pinentry-gnome3, pinentry-qt, pinentry-mac) so GnuPG can ask for your passphrase" ;;
      *curses*|*tty*) bad "the agent's pinentry is $pinentry, which needs a terminal a browser doesn't have: install pinentry-gnome3 or pinentry-qt and set pinentry-program in gpg-agent.conf" ;;
      *) ok "pinentry: $pinentry" ;;
    esac
  fi

  local store=${PASSWORD_STORE_DIR:-$home/.password-store}
  if [ ! -d "$store" ]; then
    bad "no password store at $store: create one with 'pass init KEY-ID', or set PASSWORD_STORE_DIR"
  elif [ ! -f "$store/.gpg-id" ]; then
    bad "$store has no .gpg-id: run 'pass init KEY-ID'"
  else
    local key found=0
    while read -r key; do
      [ -n "$key" ] || continue
      if gpg --batch --list-secret-keys "$key" >/dev/null 2>&1; then found=1; fi
    done <"$store/.gpg-id"
    if [ $found = 1 ]; then ok "the store $store is encrypted to a secret key you hold"; else bad "none of the keys in $store/.gpg-id is a secret key in your keyring: entries can't be decrypted here"; fi
  fi

  # A live round trip through the installed host.
  local prog; prog=$(find_host 2>/dev/null || true)
  if [ -z "$prog" ]; then
    bad "no quenlow program found to try: build it or give --host=PATH"
  else
    local tmp; tmp=$(mktemp -d)
    mkdir -p "$tmp/example.com" && : >"$tmp/example.com/doctor.gpg"
    local req='{"action":"match_domain","domain":"example.com","settings":{"customStores":[{"name":"t","path":"'"$tmp"'"}]}}'
    local n=${#req} reply
    reply=$( { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255)))"; printf '%s' "$req"; } | LC_ALL=C "$prog" 2>&1 | tail -c +5)
    rm -rf "$tmp"
    if [ "$reply" = '["t:example.com/doctor"]' ]; then ok "round trip through $prog"; else bad "the host $prog answered $reply instead of [\"t:example.com/doctor\"]"; fi
  fi
  if [ $problems = 0 ]; then echo "Everything looks right."; else echo "$problems thing(s) to fix."; exit 1; fi
}

case "$action" in
  doctor) run_doctor ;;
  *) run_install ;;
esac
