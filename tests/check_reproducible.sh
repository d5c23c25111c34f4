#!/usr/bin/env bash
# Builds the Debian package twice, in two fresh build folders, dated as `make package` dates it
# (SOURCE_DATE_EPOCH, or else the last commit), and fails unless the two are the same to the byte.
#   tests/check_reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DATE_EPOCH=$(make -s --no-print-directory source-date-epoch)
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  echo "make gives the packages no date: SOURCE_DATE_EPOCH is unset and there is no commit" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH
work=$(mktemp -d "$PWD/build/reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT
for n in 1 2; do
  scripts/quiet "building the package in $work/$n" sh -c "
    cmake --preset release -B '$work/$n' &&
    cmake --build '$work/$n' -j \"\$(nproc)\" --target quenlow quenlow-setup quenlow_man_page quenlow_changelog &&
    cd '$work/$n' && cpack -G DEB"
done
a=$(sha256sum "$work"/1/quenlow_*.deb | cut -d' ' -f1)
b=$(sha256sum "$work"/2/quenlow_*.deb | cut -d' ' -f1)
if [ "$a" != "$b" ]; then
  echo "the two packages differ ($a, $b):"
  cmp -l "$work"/1/quenlow_*.deb "$work"/2/quenlow_*.deb | head
  exit 1
fi
echo "two builds give the same package: $a"
