#!/usr/bin/env bash
# Installs the quenlow native-messaging host for your browsers: writes the manifest that tells a
# browser where the host is and which extensions may start it. Needs no root for your own user.
#
#   browser/install.sh [options]            install for the browsers found (your user)
#   browser/install.sh --uninstall          remove the manifests again
#   browser/install.sh doctor               check the setup and say what to fix
#
# Options:
#   --host=PATH         the host program (default: quenlow next to this script, the installed one
#                       in ../../bin, the source tree's build, or the one on PATH)
#   --browsers=LIST     comma-separated: chromium,chrome,brave,vivaldi,edge,firefox,librewolf, or
#                       all (default: the browsers found on this machine)
#   --system            for all users (needs root) instead of your user
#   --dir=FOLDER        write the manifest into FOLDER instead (one browser family: give --browsers)
#   --print             show what would be written or removed, change nothing
#   --uninstall         remove the manifests
#   --chromium-id=ID    extension id allowed in the Chromium family (repeatable)
#   --firefox-id=ID     add-on id allowed in the Firefox family (repeatable)
#   --store=PATH        doctor: check this store instead of the default one
set -euo pipefail
export LC_ALL=C

readonly NAME=com.quenlow.host
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---- settings ----
CHROMIUM_EXTENSION_IDS="" FIREFOX_EXTENSION_IDS=""
TEST_CHROMIUM_EXTENSION_IDS="" TEST_FIREFOX_EXTENSION_IDS=""
for conf in "$here/extension-ids.conf" "$here/../share/quenlow/extension-ids.conf"; do
  # shellcheck source=/dev/null
  if [ -f "$conf" ]; then . "$conf"; break; fi
done

host="" browsers="" scope=user dir="" print=0 action=install store=""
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
    --store=*) store=${arg#*=} ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
  esac
done
[ ${#chromium_ids[@]} -gt 0 ] || read -r -a chromium_ids <<<"$CHROMIUM_EXTENSION_IDS"
[ ${#firefox_ids[@]} -gt 0 ] || read -r -a firefox_ids <<<"$FIREFOX_EXTENSION_IDS"

os=$(uname -s)
home=${HOME:?HOME is not set}

# ---- the browsers: family, user folder, system folder, programs that show it is installed, and a
# file the browser itself writes into its profile folder (never one this script makes) ----
browser_info() {  # name -> "family|user dir|system dir|programs|profile file"
  local b=$1
  if [ "$os" = Darwin ]; then
    local as="$home/Library/Application Support"
    case "$b" in
      chromium) echo "chromium|$as/Chromium/NativeMessagingHosts|/Library/Application Support/Chromium/NativeMessagingHosts|/Applications/Chromium.app|$as/Chromium/Local State" ;;
      chrome) echo "chromium|$as/Google/Chrome/NativeMessagingHosts|/Library/Google/Chrome/NativeMessagingHosts|/Applications/Google Chrome.app|$as/Google/Chrome/Local State" ;;
      # Brave reads Google Chrome's folder on macOS.
      brave) echo "chromium|$as/Google/Chrome/NativeMessagingHosts|/Library/Google/Chrome/NativeMessagingHosts|/Applications/Brave Browser.app|$as/BraveSoftware/Brave-Browser/Local State" ;;
      vivaldi) echo "chromium|$as/Vivaldi/NativeMessagingHosts||/Applications/Vivaldi.app|$as/Vivaldi/Local State" ;;
      edge) echo "chromium|$as/Microsoft Edge/NativeMessagingHosts|/Library/Microsoft/Edge/NativeMessagingHosts|/Applications/Microsoft Edge.app|$as/Microsoft Edge/Local State" ;;
      firefox) echo "firefox|$as/Mozilla/NativeMessagingHosts|/Library/Application Support/Mozilla/NativeMessagingHosts|/Applications/Firefox.app|$as/Firefox/profiles.ini" ;;
      librewolf) echo "firefox|$as/LibreWolf/NativeMessagingHosts||/Applications/LibreWolf.app|$as/librewolf/profiles.ini" ;;
      *) return 1 ;;
    esac
    return 0
  fi
  local cfg=${XDG_CONFIG_HOME:-$home/.config}
  case "$b" in
    chromium) echo "chromium|$cfg/chromium/NativeMessagingHosts|/etc/chromium/native-messaging-hosts|chromium chromium-browser|$cfg/chromium/Local State" ;;
    chrome) echo "chromium|$cfg/google-chrome/NativeMessagingHosts|/etc/opt/chrome/native-messaging-hosts|google-chrome google-chrome-stable|$cfg/google-chrome/Local State" ;;
    brave) echo "chromium|$cfg/BraveSoftware/Brave-Browser/NativeMessagingHosts||brave-browser brave|$cfg/BraveSoftware/Brave-Browser/Local State" ;;
    vivaldi) echo "chromium|$cfg/vivaldi/NativeMessagingHosts||vivaldi vivaldi-stable|$cfg/vivaldi/Local State" ;;
    edge) echo "chromium|$cfg/microsoft-edge/NativeMessagingHosts|/etc/opt/edge/native-messaging-hosts|microsoft-edge microsoft-edge-stable|$cfg/microsoft-edge/Local State" ;;
    firefox) echo "firefox|$home/.mozilla/native-messaging-hosts|/usr/lib/mozilla/native-messaging-hosts|firefox firefox-esr|$home/.mozilla/firefox/profiles.ini" ;;
    librewolf) echo "firefox|$home/.librewolf/native-messaging-hosts||librewolf|$home/.librewolf/profiles.ini" ;;
    *) return 1 ;;
  esac
}
readonly ALL="chromium chrome brave vivaldi edge firefox librewolf"

field() { echo "$1" | cut -d'|' -f"$2"; }

installed() {  # a browser counts as installed when one of its programs, or its own profile, is there
  local info=$1 p
  if [ "$os" = Darwin ]; then
    [ -e "$(field "$info" 4)" ] && return 0
  else
    for p in $(field "$info" 4); do command -v "$p" >/dev/null 2>&1 && return 0; done
  fi
  [ -e "$(field "$info" 5)" ]
}

find_host() {  # the host to name in the manifests, as an absolute path
  local c
  # With --print nothing is installed yet: the host given is the one that will be.
  if [ -n "$host" ] && [ $print = 1 ] && [ ! -e "$host" ]; then
    case "$host" in /*) echo "$host" ;; *) echo "$PWD/$host" ;; esac
    return 0
  fi
  # The one given, the one beside this script (a .zip), the installed one beside share/quenlow,
  # the source tree's build, the one on PATH.
  for c in "$host" "$here/quenlow" "$here/../../bin/quenlow" "$here/../build/release/quenlow" "$(command -v quenlow 2>/dev/null || true)"; do
    [ -n "$c" ] && [ -x "$c" ] && [ -f "$c" ] && { (cd "$(dirname "$c")" && echo "$(pwd -P)/$(basename "$c")"); return 0; }
  done
  return 1
}

test_ids_notice() {  # says so when the allowed ids are only the test extension's
  local family=$1 ids test
  if [ "$family" = chromium ]; then ids="${chromium_ids[*]}" test=$TEST_CHROMIUM_EXTENSION_IDS; else ids="${firefox_ids[*]}" test=$TEST_FIREFOX_EXTENSION_IDS; fi
  [ -n "$test" ] && [ "$ids" = "$test" ] || return 1
  echo "the $family browsers allow only the test extension ($ids): the real extension gets \"Access to the specified native messaging host is forbidden\". Set its id: $0 --chromium-id=ID --firefox-id=ID (or edit extension-ids.conf)"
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
  elif [ "$browsers" = all ] || [ -n "$dir" ] || [ "$action" = uninstall ]; then
    # Uninstalling looks in every browser's folder: one removed since still has its manifest.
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
  local families_done=""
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
      if [ $print = 1 ]; then
        echo "would remove $file"
      else
        rm -f "$file" && echo "removed $file"
        # The folders install made for a user, once empty, go too: up to the config folder or home.
        if [ $scope = user ] && [ -z "$dir" ]; then
          local d=$target stop=${XDG_CONFIG_HOME:-$home/.config}
          while [ "$d" != "$stop" ] && [ "$d" != "$home" ] && [ "$d" != / ] && rmdir "$d" 2>/dev/null; do d=$(dirname "$d"); done
        fi
      fi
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
    families_done+=" $family"
  done
  [ $done_any = 1 ] || exit 1
  if [ "$action" = install ]; then
    local f
    for f in chromium firefox; do
      case "$families_done" in *" $f"*) test_ids_notice "$f" | sed 's/^/notice: /' || true ;; esac
    done
    if [ "$(id -u)" = 0 ] && [ $scope = user ] && [ -z "$dir" ]; then
      echo "notice: you are root, so the manifests went into root's own folders under $home, which no other user's browser reads. To install for all users: $0 --system"
    fi
  fi
}

# ---- doctor ----
problems=0
ok() { echo "ok    $*"; }
bad() { echo "FIX   $*"; problems=$((problems + 1)); }
note() { echo "note  $*"; }

# The host's own answer to a frame holding $2, without its length.
ask_host() {  # program request
  local prog=$1 req=$2 n=${#2}
  { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255)))"; printf '%s' "$req"; } | LC_ALL=C "$prog" 2>&1 | tail -c +5
}

# A browser started from the desktop has a short PATH, not the one of your shell, and no terminal.
readonly DESKTOP_PATH=/usr/local/bin:/usr/bin:/bin

# GnuPG the way the host finds it: the first of these that runs --version.
find_gpg() {
  local c
  for c in gpg2 /bin/gpg2 /usr/bin/gpg2 /usr/local/bin/gpg2 gpg /bin/gpg /usr/bin/gpg /usr/local/bin/gpg; do
    if PATH=$DESKTOP_PATH timeout 5 "$c" --version </dev/null >/dev/null 2>&1; then
      case "$c" in /*) echo "$c" ;; *) PATH=$DESKTOP_PATH command -v "$c" ;; esac
      return 0
    fi
  done
  return 1
}

# The default store as the host finds it: PASSWORD_STORE_DIR, else .password-store in the home
# directory of the user database (on macOS and the BSDs, HOME).
default_store() {
  if [ -n "${PASSWORD_STORE_DIR:-}" ]; then echo "$PASSWORD_STORE_DIR"; return; fi
  local h=""
  case "$os" in
    Linux) h=$(getent passwd "$(id -u)" 2>/dev/null | cut -d: -f6) ;;
  esac
  echo "${h:-$home}/.password-store"
}

run_doctor() {
  local b info file path gpg
  gpg=$(find_gpg || true)

  # Browsers that run in a sandbox see neither this script's manifests nor the host.
  local app
  for app in org.mozilla.firefox org.chromium.Chromium com.google.Chrome com.brave.Browser com.vivaldi.Vivaldi com.microsoft.Edge io.gitlab.librewolf-community; do
    if [ -d "$home/.var/app/$app" ]; then
      note "$app runs as a Flatpak: its sandbox starts no program outside it, so it can't reach the host; use the browser from your system's packages"
    fi
  done
  for app in firefox chromium; do
    if [ -d "/snap/$app" ]; then
      note "$app is a Snap: it starts native hosts only through the desktop portal (xdg-desktop-portal 1.18 or later) and reads the manifest from your home folder; if it can't, use the browser from your system's packages"
    fi
  done

  local families_seen=""
  for b in $ALL; do
    info=$(browser_info "$b")
    installed "$info" || continue
    file="$(field "$info" 2)/$NAME.json"
    [ -f "$file" ] || { sys="$(field "$info" 3)/$NAME.json"; [ -f "$sys" ] && file=$sys; }
    if [ ! -f "$file" ]; then bad "$b: no manifest at $file: run $0 --browsers=$b"; continue; fi
    if ! grep -q "\"name\": \"$NAME\"" "$file" || ! grep -q '"type": "stdio"' "$file"; then
      bad "$b: $file is not a manifest for $NAME: run $0 --browsers=$b"; continue
    fi
    path=$(sed -n 's/^ *"path": "\(.*\)",$/\1/p' "$file")
    if [ ! -x "$path" ] || [ ! -f "$path" ]; then bad "$b: the manifest points at $path, which is not an executable program: run $0 --browsers=$b --host=PATH"; continue; fi
    local id missing="" family
    family=$(field "$info" 1)
    families_seen+=" $family"
    if [ "$family" = chromium ]; then
      for id in "${chromium_ids[@]}"; do grep -q "chrome-extension://$id/" "$file" || missing+=" $id"; done
    else
      for id in "${firefox_ids[@]}"; do grep -q "\"$id\"" "$file" || missing+=" $id"; done
    fi
    if [ -n "$missing" ]; then bad "$b: the manifest does not allow the extension$missing: run $0 --browsers=$b"; continue; fi
    # The program the browser will run, asked what the browser asks.
    local tmp reply; tmp=$(mktemp -d)
    mkdir -p "$tmp/example.com" && : >"$tmp/example.com/doctor.gpg"
    reply=$(PATH=$DESKTOP_PATH ask_host "$path" '{"action":"match_domain","domain":"example.com","settings":{"customStores":[{"name":"t","path":"'"$tmp"'"}]}}')
    rm -rf "$tmp"
    if [ "$reply" = '["t:example.com/doctor"]' ]; then
      ok "$b: $file -> $path answers"
    else
      bad "$b: $path (from $file) answered $reply instead of [\"t:example.com/doctor\"]: reinstall it (make install)"
    fi
  done
  local f msg
  for f in chromium firefox; do
    case "$families_seen" in *" $f"*) if msg=$(test_ids_notice "$f"); then bad "$msg"; fi ;; esac
  done

  if [ -n "$gpg" ]; then
    ok "GnuPG, found as the host finds it on the PATH a desktop browser has ($DESKTOP_PATH): $gpg"
  else
    bad "no working gpg2 or gpg in $DESKTOP_PATH: install GnuPG there (apt install gnupg); a browser started from the desktop won't see your shell's PATH"
  fi

  # The agent's pinentry: gpg-agent.conf, then what gpgconf lists, then the system's.
  local gnupghome=${GNUPGHOME:-$home/.gnupg} pinentry="" from=""
  if [ -f "$gnupghome/gpg-agent.conf" ]; then
    pinentry=$(sed -n 's/^[[:space:]]*pinentry-program[[:space:]]\{1,\}\(.*[^[:space:]]\)[[:space:]]*$/\1/p' "$gnupghome/gpg-agent.conf" | tail -1)
    [ -n "$pinentry" ] && from="$gnupghome/gpg-agent.conf"
  fi
  if [ -z "$pinentry" ] && command -v gpgconf >/dev/null 2>&1; then
    pinentry=$(gpgconf --list-options gpg-agent 2>/dev/null | awk -F: '$1 == "pinentry-program" { print $10 }' | tr -d '"')
    [ -n "$pinentry" ] && from="gpgconf"
  fi
  if [ -z "$pinentry" ]; then
    pinentry=$(PATH=$DESKTOP_PATH command -v pinentry 2>/dev/null || true)
    from="the system's default"
  fi
  local real=""
  [ -n "$pinentry" ] && real=$(readlink -f "$pinentry" 2>/dev/null || echo "$pinentry")
  if [ -z "$pinentry" ]; then
    bad "no pinentry found: install one with a window (apt install pinentry-gnome3, or pinentry-qt) so GnuPG can ask for your passphrase"
  elif [ ! -x "$real" ]; then
    bad "the agent's pinentry $pinentry ($from) does not exist: install it, or fix pinentry-program in $gnupghome/gpg-agent.conf, then run gpgconf --kill gpg-agent"
  else
    case "$real" in
      *curses*|*tty*) bad "the agent's pinentry is $real ($from), which needs a terminal a browser doesn't have: apt install pinentry-gnome3, set pinentry-program /usr/bin/pinentry-gnome3 in $gnupghome/gpg-agent.conf, then run gpgconf --kill gpg-agent" ;;
      *) ok "pinentry: $real ($from)" ;;
    esac
  fi

  # The store, found as the host finds it, and one of its entries decrypted as a browser would.
  local s=${store:-$(default_store)}
  case "$s" in
    /*|"~/"*) ;;
    *) note "the store path $s is relative: the host takes it from the folder the browser starts it in, which is seldom the one you mean; give a full path" ;;
  esac
  s=${s/#\~\//$home/}
  if [ ! -d "$s" ]; then
    bad "no password store at $s: create one with 'pass init KEY-ID', or set PASSWORD_STORE_DIR (or check another with --store=PATH)"
  else
    [ -f "$s/.gpg-id" ] || note "$s has no .gpg-id: the host doesn't need one, but pass does to add entries ('pass init KEY-ID')"
    local entry; entry=$(find -L "$s" -name '*.gpg' -type f 2>/dev/null | head -n 1)
    if [ -z "$entry" ]; then
      note "$s holds no entries yet: nothing to decrypt ('pass insert NAME' adds one)"
    elif [ -n "$gpg" ]; then
      check_decryption "$gpg" "$entry"
    fi
  fi
  if [ $problems = 0 ]; then echo "Everything looks right."; else echo "$problems thing(s) to fix."; exit 1; fi
}

# Decrypts entry as the host would from a browser: no terminal, the desktop PATH, a time limit;
# and names the cause when it fails.
check_decryption() {  # gpg entry
  local gpg=$1 entry=$2 err rc=0
  err=$(mktemp)
  PATH=$DESKTOP_PATH setsid -w timeout 30 "$gpg" --decrypt --yes --quiet --batch -- "$entry" </dev/null >/dev/null 2>"$err" || rc=$?
  if [ $rc = 0 ]; then
    ok "decrypted $entry as a browser would (no terminal, the desktop PATH)"
    rm -f "$err"; return
  fi
  # The keys the entry is encrypted to, and the secret keys here.
  local recipients secret k held=0
  recipients=$("$gpg" --batch --list-only --list-packets -- "$entry" 2>/dev/null </dev/null | sed -n 's/.*keyid \([0-9A-Fa-f]\{16\}\).*/\1/p' | tr 'a-f' 'A-F' | sort -u)
  secret=$("$gpg" --batch --with-colons --list-secret-keys 2>/dev/null </dev/null | awk -F: '$1 == "sec" || $1 == "ssb" { print $5 }' | tr 'a-f' 'A-F')
  recipients=$(grep -vx '0\{16\}' <<<"$recipients" || true)  # hidden recipients show as zeros
  for k in $recipients; do grep -qx "$k" <<<"$secret" && held=1; done
  if [ -n "$recipients" ] && [ $held = 0 ]; then
    bad "$entry is encrypted to $(echo $recipients), no secret key of yours: re-encrypt the store to your key (pass init YOUR-KEY-ID), or import that secret key (gpg --import)"
  elif [ $held = 1 ] && [ $rc = 124 ]; then
    bad "decrypting $entry waited over 30 s without a terminal: the agent asks for the passphrase where nobody can answer; install a pinentry with a window (apt install pinentry-gnome3), set pinentry-program in gpg-agent.conf, then run gpgconf --kill gpg-agent"
  elif [ $held = 1 ]; then
    # GnuPG says "No secret key" here too, though the key is there: the agent could not ask.
    bad "you hold the key of $entry, but without a terminal GnuPG could not get its passphrase ($(grep -v '^$' "$err" | tail -n 1)): install a pinentry with a window (apt install pinentry-gnome3), set pinentry-program in gpg-agent.conf, then run gpgconf --kill gpg-agent"
  elif grep -qi "no secret key" "$err"; then
    bad "no secret key for $entry: import yours (gpg --import) or re-encrypt the store to it (pass init YOUR-KEY-ID)"
  else
    bad "decrypting $entry failed: $(tr '\n' ' ' <"$err")"
  fi
  rm -f "$err"
}

case "$action" in
  doctor) run_doctor ;;
  *) run_install ;;
esac
