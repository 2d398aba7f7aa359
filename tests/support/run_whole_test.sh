#!/usr/bin/env bash
# Runs a test program that ctest sees as one test. When it passed but skipped cases (GoogleTest's
# "[  SKIPPED ]" lines, a script's "SKIPPED: why" line) its last line says so, for ctest's skip
# pattern; one that failed stays failed, whatever it skipped.
set -uo pipefail
log=$(mktemp "${TMPDIR:-/tmp}/whole-test.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -qE '^(\[  SKIPPED \] |SKIPPED: )' "$log"; then
  echo "whole-test: skipped cases, see above"
fi
exit "$rc"
