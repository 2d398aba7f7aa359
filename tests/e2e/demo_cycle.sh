#!/usr/bin/env bash
# Runs the demo (one KWM cycle, one PXR cycle) and checks what it shows: the rows found and provisioned
# (domain units, accounts, mailboxes, public folders with their rights, rows marked), and the console
# mirrored into KWMLog.txt.
set -uo pipefail
top=$1
out=$(bash "$top/scripts/demo" --no-build 14 2>&1)
status=$?
fail() { echo "$out"; echo "FAILED: $*"; exit 1; }
[ $status -eq 0 ] || fail "demo exited with $status"
for line in "Gefundene Datensätze: 2" \
            "Exchange Domain 'kunde-eins.test' wird in Active Directory neu erstellt... OK" \
            "Exchange Domain 'kunde-zwei.test' wird in Active Directory neu erstellt... OK" \
            "Benutzer 'Anna Muster' mit Kontoanmeldung 'anna.muster' angelegt. OK" \
            "Exchange Mailbox für den Benutzer 'Ben Beispiel' angelegt. OK" \
            "Datenbank wurde auf Angelegt gesetzt bei ID: " \
            "Empfängerrichtlinien anlegen...OK" \
            "Öffentlicher Hauptordner 'kunde-zwei.test' wurde angelegt. OK" \
            "Set permission on public folder for this user only." \
            "dn: ou=kunde-eins.test,dc=example,dc=test"; do
    grep -qF -- "$line" <<<"$out" || fail "missing: $line"
done
[ "$(grep -c 'kunde-.*| True .*| True ' <<<"$out")" -eq 2 ] || fail "the two rows are not marked created with their folders"
folder=$(sed -n 's/^Demo folder (settings, KWMLog.txt): //p' <<<"$out")
log="$folder/program/KWMLog.txt"
[ -s "$log" ] || fail "no log file"
iconv -f CP1252 -t UTF-8 "$log" | grep -qF "Gefundene Datensätze: 2" || fail "the log lacks the cycle"
rm -rf "$folder"
echo "e2e demo: 1 passed, 0 failed"
