#!/usr/bin/env bash
# Fails, naming the symbols, when a built Linux program needs a newer glibc than the oldest it is
# to run on (2.34: Enterprise Linux 9 and its kin), or a newer libgcc_s than GCC 11's. A program
# linked whole, its C library too (the host), needs neither.
#
#   tests/check_glibc.sh build/release/quenlow [2.34]
set -euo pipefail
bin=$1 oldest=${2:-2.34}
command -v readelf >/dev/null || { echo "check_glibc: readelf is needed (binutils)" >&2; exit 1; }
if ! readelf -lW "$bin" | grep -q 'INTERP'; then
  readelf -dW "$bin" | grep -q 'NEEDED' && { echo "check_glibc: $bin loads libraries but has no loader" >&2; exit 1; }
  echo "check_glibc: $bin is linked whole and needs no glibc of the system"
  exit 0
fi
symbols=$(readelf -W --dyn-syms "$bin")
newer() {  # the symbols of version family $1 newer than $2
  { grep -Eo "[^[:space:]]+@$1_[0-9.]+" <<<"$symbols" || true; } | sort -u |
    while IFS= read -r s; do
      v=${s##*@"$1"_}
      [ "$(printf '%s\n%s\n' "$v" "$2" | sort -V | tail -1)" = "$2" ] || echo "$s"
    done
}
too_new=$(newer GLIBC "$oldest"; newer GCC 11)
if [ -n "$too_new" ]; then
  echo "check_glibc: $bin needs more than glibc $oldest and GCC 11's libgcc_s, for:" >&2
  sed 's/^/  /' <<<"$too_new" >&2
  exit 1
fi
highest=$(grep -Eo '@GLIBC_[0-9.]+' <<<"$symbols" | sed 's/@GLIBC_//' | sort -uV | tail -1)
echo "check_glibc: $bin needs glibc $highest at most (allowed: $oldest)"
