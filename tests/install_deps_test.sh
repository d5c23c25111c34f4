#!/usr/bin/env bash
# scripts/install-deps while another package manager holds the package lock: it waits and goes
# on once the lock is free, and past its bound it ends with an error that says why. apt-get and
# dpkg-query are stand-ins on PATH (a real lock would need root and the network): dpkg-query
# reports every package missing, apt-get fails as apt-get does on a held lock until its file of
# failures runs out.
#   tests/install_deps_test.sh
set -euo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_DIR/calls"
n=$(cat "$FAKE_DIR/failures")
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) >"$FAKE_DIR/failures"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  exit 100
fi
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
chmod +x "$work/bin/"*
export FAKE_DIR=$work PATH="$work/bin:$PATH"
fails=0

# The lock is let go after two tries: both commands go through, the wait said so.
echo 2 >"$work/failures"
: >"$work/calls"
if QUENLOW_LOCK_WAIT=30 "$script" >"$work/out" 2>&1; then
  grep -q "waiting for another package manager" "$work/out" || { echo "FAIL: no word of the wait"; fails=1; }
  [ "$(grep -c ' update ' "$work/calls")" -eq 3 ] || { echo "FAIL: update not tried three times"; fails=1; }
  grep -q "DPkg::Lock::Timeout=" "$work/calls" || { echo "FAIL: apt-get not asked to wait"; fails=1; }
  grep -q ' install ' "$work/calls" || { echo "FAIL: nothing installed after the wait"; fails=1; }
else
  echo "FAIL: gave up although the lock was let go:"; cat "$work/out"; fails=1
fi

# The lock is never let go: a bounded wait, then an error naming the cause.
echo 1000 >"$work/failures"
start=$(date +%s)
if QUENLOW_LOCK_WAIT=3 "$script" >"$work/out" 2>&1; then
  echo "FAIL: succeeded with the lock held"; fails=1
elif ! grep -q "has held the package lock for 3 s" "$work/out"; then
  echo "FAIL: no clear error:"; cat "$work/out"; fails=1
fi
[ $(( $(date +%s) - start )) -le 10 ] || { echo "FAIL: waited past its bound"; fails=1; }

# Any other failure of apt-get ends it at once, with apt-get's own status.
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "E: Unable to locate package nonesuch" >&2
exit 100
FAKE
status=0
QUENLOW_LOCK_WAIT=30 "$script" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 100 ] || { echo "FAIL: status $status for a plain failure"; fails=1; }
! grep -q "waiting" "$work/out" || { echo "FAIL: waited on a failure that is no lock"; fails=1; }

[ "$fails" -eq 0 ] && echo "install-deps waits for the package lock, within its bound"
exit "$fails"
