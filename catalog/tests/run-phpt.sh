#!/bin/sh
# Runs one .phpt file with PHP's own run-tests.php against the built module, in a fresh folder
# that also holds the test's own registry hives.
set -u
php=$1 runtests=$2 module=$3 phpt=$4 work=$5
rm -rf "$work"
mkdir -p "$work/registry"
cp "$phpt" "$work/"
RAVELIN_REGISTRY_DIR="$work/registry" NO_INTERACTION=1 REPORT_EXIT_STATUS=1 \
  "$php" -n "$runtests" -q --no-color --show-diff -p "$php" -n -d "extension=$module" \
  "$work/$(basename "$phpt")" >"$work/run.log" 2>&1
rc=$?
cat "$work/run.log"
# a --SKIPIF-- section that skipped the test: one "SKIPPED:" line for ctest
if [ $rc -eq 0 ] && grep -Eq '^Tests skipped +: +1 ' "$work/run.log"; then
  echo "SKIPPED: $(sed -n 's/.* reason: //p' "$work/run.log" | head -n 1)"
  exit 0
fi
[ $rc -eq 0 ] && grep -Eq '^Tests passed +: +1 ' "$work/run.log"
