#!/usr/bin/env bash
# Builds the Debian package and the RPM twice, in two fresh build folders, dated as
# `make package` dates them (SOURCE_DATE_EPOCH, or else the last commit), and fails unless each
# pair is the same to the byte.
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
# The .deb from its own build (the system's shared libraries), the .rpm from the release build.
for n in 1 2; do
  for kind in deb:DEB release:RPM; do
    preset=${kind%%:*} generator=${kind#*:}
    scripts/quiet "building the $generator package in $work/$n" sh -c "
      cmake --preset $preset -B '$work/$n/$preset' &&
      cmake --build '$work/$n/$preset' -j \"\$(nproc)\" --target quenlow quenlow-setup quenlow_man_page quenlow_changelog &&
      cd '$work/$n/$preset' && cpack -G $generator"
  done
done
status=0
for pattern in 'deb/quenlow_*.deb' 'release/quenlow-*.rpm'; do
  one=$(echo "$work"/1/$pattern) two=$(echo "$work"/2/$pattern)
  a=$(sha256sum "$one" | cut -d' ' -f1)
  b=$(sha256sum "$two" | cut -d' ' -f1)
  if [ "$a" != "$b" ]; then
    echo "the two builds of $(basename "$one") differ ($a, $b):"
    cmp -l "$one" "$two" | head
    status=1
  else
    echo "two builds give the same $(basename "$one"): $a"
  fi
done
exit $status
