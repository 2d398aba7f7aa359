#!/usr/bin/env bash
# Runs the demo for one work cycle and checks what it shows: the rows found, checked, completed, their
# domain units created in the directory, and the console mirrored into KWMLog.txt.
set -uo pipefail
top=$1
out=$(bash "$top/scripts/demo" --no-build 14 2>&1)
status=$?
fail() { echo "$out"; echo "FAILED: $*"; exit 1; }
[ $status -eq 0 ] || fail "demo exited with $status"
for line in "Gefundene Datensätze: 2" \
            "Exchange Domain 'kunde-eins.test' wird in Active Directory neu erstellt... OK" \
            "Exchange Domain 'kunde-zwei.test' wird in Active Directory neu erstellt... OK" \
            "Empfängerrichtlinien anlegen...OK" \
            "dn: ou=kunde-eins.test,dc=example,dc=test"; do
    grep -qF -- "$line" <<<"$out" || fail "missing: $line"
done
folder=$(sed -n 's/^Demo folder (settings, KWMLog.txt): //p' <<<"$out")
log="$folder/program/KWMLog.txt"
[ -s "$log" ] || fail "no log file"
iconv -f CP1252 -t UTF-8 "$log" | grep -qF "Gefundene Datensätze: 2" || fail "the log lacks the cycle"
rm -rf "$folder"
echo "e2e demo: 1 passed, 0 failed"
