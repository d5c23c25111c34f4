#!/usr/bin/env bash
# What the Linux packages must hold beyond what lintian and rpmlint look at: both browsers'
# manifests and the extension ids kept as configuration across upgrades (Firefox's manifest
# through a link from its folder), a changelog of the project's own, an .rpm that can't be moved
# away from the /usr/bin its manifests name, and every folder it makes owned, so that removing it
# leaves none behind. Run as root, the .deb is also installed on this system, where
# quenlow-setup --system edits its manifests in place and leaves them to dpkg on uninstall, and
# purged; the .rpm is installed into a scratch root and removed from it.
#   tests/check_packages.sh deb|rpm PACKAGE
set -euo pipefail
kind=$1 package=$2
fails=0
fail() { echo "FAIL: $*"; fails=1; }
ids=/etc/quenlow/extension-ids.conf
chromium=/etc/chromium/native-messaging-hosts/com.quenlow.host.json
firefox=/etc/quenlow/firefox/com.quenlow.host.json
firefox_link=/usr/lib/mozilla/native-messaging-hosts/com.quenlow.host.json
case "$kind" in
  deb)
    conffiles=$(dpkg-deb -I "$package" conffiles)
    for f in "$ids" "$chromium" "$firefox"; do
      grep -qx "$f" <<<"$conffiles" || fail "$f is not a conffile"
    done
    link=$(dpkg-deb -c "$package" | awk -v f=".$firefox_link" '$6 == f {print $8}')
    [ "$link" = "$firefox" ] || fail "$firefox_link does not link to $firefox (${link:-no link})"
    ;;
  rpm)
    config=$(rpm -qp --configfiles "$package")
    for f in "$ids" "$chromium" "$firefox"; do
      grep -qx "$f" <<<"$config" || fail "$f is not %config"
    done
    link=$(rpm -qp --qf '[%{FILENAMES} %{FILELINKTOS}\n]' "$package" | awk -v f="$firefox_link" '$1 == f {print $2}')
    [ "$link" = "$firefox" ] || fail "$firefox_link does not link to $firefox (${link:-no link})"
    [ -z "$(rpm -qp --qf '%{PREFIXES}' "$package" | grep -v '(none)')" ] || fail "the package is relocatable"
    rpm -qp --changelog "$package" | grep -q "quenlow developers" || fail "the changelog is not the project's"
    files=$(rpm -qpl "$package")
    for dir in /etc/quenlow /etc/quenlow/firefox /usr/share/doc/quenlow \
      /etc/chromium/native-messaging-hosts /usr/lib/mozilla/native-messaging-hosts; do
      grep -qx "$dir" <<<"$files" || fail "the folder $dir is not the package's: removing it would leave it"
    done
    ;;
  *) echo "usage: $0 deb|rpm PACKAGE" >&2; exit 2 ;;
esac
[ "$fails" -eq 0 ] && echo "$package: manifests and ids kept as configuration, folders owned"

id=abcdefghijklmnopabcdefghijklmnop
if [ "$(id -u)" = 0 ] && [ "$kind" = deb ] && command -v dpkg >/dev/null &&
   ! dpkg-query -W quenlow >/dev/null 2>&1; then
  dpkg -i "$package" >/dev/null
  out=$(quenlow-setup install --system --browsers=chromium,firefox --chromium-id=$id 2>&1) ||
    fail "quenlow-setup install --system fails: $out"
  grep -q "chrome-extension://$id/" "$chromium" || fail "install --system did not edit $chromium"
  [ -L "$firefox_link" ] || fail "install --system replaced the package's link $firefox_link"
  grep -q "CHROMIUM_EXTENSION_IDS=\"$id\"" "$ids" || fail "the ids are not kept in $ids"
  out=$(quenlow-setup uninstall --system 2>&1) || fail "quenlow-setup uninstall --system fails: $out"
  for f in "$chromium" "$firefox" "$firefox_link" "$ids"; do
    [ -e "$f" ] || fail "uninstall --system removed $f, which belongs to the package"
  done
  grep -q "^kept $chromium: it belongs to an installed package" <<<"$out" || fail "uninstall does not say why it kept $chromium"
  # What install --system made for the package's host goes with the package; another host's stays.
  chrome=/etc/opt/chrome/native-messaging-hosts/com.quenlow.host.json
  edge=/etc/opt/edge/native-messaging-hosts/com.quenlow.host.json
  out=$(quenlow-setup install --system --browsers=chrome 2>&1) || fail "install --system --browsers=chrome fails: $out"
  [ -f "$chrome" ] || fail "install --system --browsers=chrome wrote no $chrome"
  mkdir -p "$(dirname "$edge")"
  printf '{"name":"com.quenlow.host","path":"/opt/other/quenlow","type":"stdio","allowed_origins":[]}' >"$edge"
  dpkg --remove quenlow >/dev/null
  [ ! -e "$chrome" ] || fail "removing the package left $chrome, which names its host"
  [ -f "$edge" ] || fail "removing the package removed $edge, which names another host"
  rm -f "$edge"
  dpkg --purge quenlow >/dev/null
  for f in "$chromium" "$firefox" "$firefox_link" "$ids" /etc/quenlow /usr/bin/quenlow-setup; do
    [ ! -e "$f" ] || fail "purging the package left $f"
  done
  [ "$fails" -eq 0 ] && echo "$package: installed, set up with quenlow-setup --system, purged: nothing left"
fi
if [ "$(id -u)" = 0 ] && [ "$kind" = rpm ]; then
  scratch=$(mktemp -d)
  rpm --root "$scratch" --initdb 2>/dev/null
  if rpm --root "$scratch" --install --nodeps "$package" 2>/dev/null; then
    for f in /usr/bin/quenlow /usr/bin/quenlow-setup "$chromium" "$firefox" "$firefox_link" "$ids"; do
      [ -e "$scratch$f" ] || [ -L "$scratch$f" ] || fail "the .rpm did not install $f"
    done
    # The package's setup, run from the scratch root for a user, finds the host beside it.
    home=$(mktemp -d)
    out=$(HOME=$home XDG_CONFIG_HOME= PATH=/usr/bin:/bin "$scratch/usr/bin/quenlow-setup" install \
      --browsers=chromium,firefox 2>&1) || fail "the .rpm's quenlow-setup install fails: $out"
    grep -q "^installed for firefox: .* -> $scratch/usr/bin/quenlow$" <<<"$out" ||
      fail "the .rpm's quenlow-setup does not name its host: $out"
    doctor=$(HOME=$home XDG_CONFIG_HOME= "$scratch/usr/bin/quenlow-setup" doctor --browsers=chromium 2>&1) || true
    grep -q "^ok    chromium: .* answers" <<<"$doctor" || fail "the .rpm's doctor gets no answer: $doctor"
    HOME=$home XDG_CONFIG_HOME= "$scratch/usr/bin/quenlow-setup" uninstall >/dev/null
    [ -z "$(ls -A "$home")" ] || fail "the .rpm's quenlow-setup uninstall left $(ls -A "$home")"
    rm -rf "$home"
    rpm --root "$scratch" --erase quenlow 2>/dev/null
    # What is left: no file, and none of the package's folders (the system's own folders, such
    # as /usr/share/man/man1, stay; rpm keeps its database in the scratch root or in ~/.rpmdb).
    left=$(cd "$scratch" && find . -mindepth 1 -not -type d -not -path './var/*' \
      -not -path './usr/lib/sysimage/*' -not -path './root/.rpmdb/*' | head)
    for dir in /etc/quenlow /etc/quenlow/firefox /usr/share/doc/quenlow /etc/chromium \
      /usr/lib/mozilla; do
      [ ! -e "$scratch$dir" ] || left+=" $dir"
    done
    [ -z "$left" ] || fail "removing the .rpm left: $left"
    [ "$fails" -eq 0 ] && echo "$package: installed into a scratch root and removed: nothing left"
  else
    fail "the .rpm does not install into a scratch root"
  fi
  rm -rf "$scratch"
fi
exit "$fails"
