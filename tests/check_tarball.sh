#!/usr/bin/env bash
# What the Linux archive must hold and do: unpacked under a prefix, the host in bin/ (runnable on
# glibc 2.34, tests/check_glibc.sh) with quenlow-setup beside it, their man pages, and a setup that
# finds that host.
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
for f in bin/quenlow bin/quenlow-setup share/man/man1/quenlow.1.gz share/man/man1/quenlow-setup.1.gz; do
  [ -f "$prefix/$f" ] || fail "the archive holds no $f"
done
for program in quenlow quenlow-setup; do
  if [ -x "$prefix/bin/$program" ]; then
    bash "$here/check_glibc.sh" "$prefix/bin/$program" 2.34 || fail "bin/$program needs a newer glibc"
  fi
done
[ -x "$prefix/bin/quenlow" ] && { "$prefix/bin/quenlow" -v >/dev/null || fail "bin/quenlow -v fails"; }
if [ -x "$prefix/bin/quenlow-setup" ]; then
  printed=$(HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config PATH=/usr/bin:/bin \
    "$prefix/bin/quenlow-setup" install --print --browsers=firefox 2>&1) ||
    fail "quenlow-setup install --print fails: $printed"
  grep -qF "\"$prefix/bin/quenlow\"" <<<"$printed" ||
    fail "quenlow-setup does not point the manifest at the archive's host: $printed"
  # Installed for a user, checked by doctor, and removed again without a trace.
  as_user() { HOME=$tmp/home XDG_CONFIG_HOME= PATH=/usr/bin:/bin "$prefix/bin/quenlow-setup" "$@" 2>&1; }
  as_user install --browsers=firefox --firefox-id=a@b >/dev/null || fail "quenlow-setup install fails"
  doctor=$(as_user doctor --browsers=firefox) || true
  grep -q "^ok    firefox: .* -> $prefix/bin/quenlow answers" <<<"$doctor" ||
    fail "doctor does not get an answer from the archive's host: $doctor"
  as_user uninstall >/dev/null || fail "quenlow-setup uninstall fails"
  [ -z "$(ls -A "$tmp/home")" ] || fail "uninstall left $(ls -A "$tmp/home")"
fi
[ "$fails" -eq 0 ] && echo "$archive: the host, quenlow-setup, their man pages, and a setup that finds the host"
exit "$fails"
