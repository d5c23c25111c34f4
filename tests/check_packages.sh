#!/usr/bin/env bash
# What the Linux packages must hold beyond what lintian and rpmlint look at: both browsers'
# manifests kept as configuration across upgrades (Firefox's through a link from its folder), a
# changelog of the project's own, an .rpm that can't be moved away from the /usr/bin its
# manifests name, and every folder it makes owned, so that removing it leaves none behind.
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
    for dir in /etc/quenlow /etc/quenlow/firefox /usr/share/doc/quenlow; do
      grep -qx "$dir" <<<"$files" || fail "the folder $dir is not the package's: removing it would leave it"
    done
    ;;
  *) echo "usage: $0 deb|rpm PACKAGE" >&2; exit 2 ;;
esac
[ "$fails" -eq 0 ] && echo "$package: manifests kept as configuration, folders owned"
exit "$fails"
