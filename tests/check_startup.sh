#!/usr/bin/env bash
# Reads the built Linux host and fails, naming each, when it carries something that every start
# pays for and the host does not use: the C++ standard streams (their set-up, and a way for a
# library to print past the one log line), GCC's shared unwinder libgcc_s (its loading and its
# probe of the CPU; the unwinder is linked in), and a loader (the release build links the C
# library in: no shared library is mapped and bound before main).
#
#   tests/check_startup.sh build/release/quenlow
set -euo pipefail
bin=$1
command -v readelf >/dev/null || { echo "check_startup: readelf is needed (binutils)" >&2; exit 1; }
found=()
symbols=$(readelf -sW "$bin")
for s in _ZSt4cout _ZSt4cerr _ZSt4clog _ZSt3cin _ZNSt8ios_base4InitC1Ev; do
  grep -Eq "[[:space:]]$s\$" <<<"$symbols" && found+=("$s ($(c++filt "$s" 2>/dev/null || echo "$s"))")
done
readelf -dW "$bin" | grep -q 'NEEDED.*libgcc_s' && found+=("libgcc_s.so (link with -static-libgcc)")
loader=$(readelf -lW "$bin" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
[ -n "$loader" ] && found+=("the loader $loader (link with -static-pie)")
if [ ${#found[@]} -gt 0 ]; then
  echo "check_startup: $bin carries what its start need not pay for:" >&2
  printf '  %s\n' "${found[@]}" >&2
  exit 1
fi
echo "check_startup: $bin starts without a loader, C++ streams or libgcc_s"
