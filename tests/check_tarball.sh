#!/usr/bin/env bash
# What the Linux archive must hold and do: unpacked under a prefix, the host in bin/ (runnable on
# glibc 2.34, tests/check_glibc.sh), its man page, and an install script that finds that host.
#   tests/check_tarball.sh quenlow-VERSION-linux-ARCH.tar.gz
set -euo pipefail
archive=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=1; }
prefix=$tmp/prefix
mkdir -p "$prefix" "$tmp/home"
tar -xzf "$archive" -C "$prefix" --strip-components=1
for f in bin/quenlow share/man/man1/quenlow.1.gz share/quenlow/install.sh; do
  [ -f "$prefix/$f" ] || fail "the archive holds no $f"
done
if [ -x "$prefix/bin/quenlow" ]; then
  "$prefix/bin/quenlow" -v >/dev/null || fail "bin/quenlow -v fails"
  bash "$here/check_glibc.sh" "$prefix/bin/quenlow" 2.34 || fail "bin/quenlow needs a newer glibc"
fi
if [ -f "$prefix/share/quenlow/install.sh" ]; then
  printed=$(HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config PATH=/usr/bin:/bin \
    bash "$prefix/share/quenlow/install.sh" --print --browsers=firefox 2>&1) ||
    fail "install.sh --print fails: $printed"
  grep -qF "\"$prefix/bin/quenlow\"" <<<"$printed" ||
    fail "install.sh does not point the manifest at the archive's host: $printed"
fi
[ "$fails" -eq 0 ] && echo "$archive: the host, its man page and an install script that finds it"
exit "$fails"
