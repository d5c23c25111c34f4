#!/usr/bin/env bash
# Reads a built Linux program and fails, naming each, when a hardening measure of the build is
# missing from it: position-independent, relocations read-only and bound at start, stack
# protection, checked buffer functions.
#
#   tests/check_hardening.sh build/release/quenlow
set -euo pipefail
bin=$1
command -v readelf >/dev/null || { echo "check_hardening: readelf is needed (binutils)" >&2; exit 1; }
missing=()
readelf -h "$bin" | grep -Eq 'Type:[[:space:]]+DYN' || missing+=("PIE (-fPIE -pie)")
readelf -lW "$bin" | grep -q 'GNU_RELRO' || missing+=("RELRO (-Wl,-z,relro)")
readelf -dW "$bin" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || missing+=("immediate binding (-Wl,-z,now)")
symbols=$(readelf -sW --dyn-syms "$bin")
grep -q '__stack_chk_fail' <<<"$symbols" || missing+=("stack protector (-fstack-protector-strong)")
grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$symbols" || missing+=("checked buffer functions (-D_FORTIFY_SOURCE)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "check_hardening: $bin lacks:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "check_hardening: $bin is hardened"
