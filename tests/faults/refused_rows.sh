#!/usr/bin/env bash
# Rows the directory refuses and a domain with a path separator come before plain rows of three
# customers: the plain rows are provisioned in the first cycle, the others are marked failed, no
# folder lands inside another customer's folder and the cycle's closing steps run.
source "$(dirname "$0")/harness.sh"
faults_setup

faults_agent_start KWM
faults_wait "the schema" 60 faults_schema_ready
faults_sql "
INSERT INTO \`User\` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, AngezeigterName,
                    KontoAnmeldeName, Rufnummer, Beschreibung) VALUES
 ('127.0.0.1', 'kunde-01.test', 'kunde-01.test', 'rita.ruf', 'Rita', 'Ruf', 'Rita Ruf', 'rita.ruf', 'a\"b\"c', 'x'),
 ('127.0.0.1', 'kunde-05.test', 'kunde-05.test', 'carl.catch', 'Carl', 'Catch', 'Carl Catch', 'carl.catch', NULL, 'x'),
 ('127.0.0.1', 'kunde-01.test\\\\evil', 'kunde-01.test\\\\evil', 'eve.evil', 'Eve', 'Evil', 'Eve Evil', 'eve.evil', NULL, 'x'),
 ('127.0.0.1', 'kunde-01.test', 'kunde-01.test', 'anna.eins', 'Anna', 'Eins', 'Anna Eins', 'anna.eins', NULL, 'x'),
 ('127.0.0.1', 'kunde-02.test', 'kunde-02.test', 'ben.zwei', 'Ben', 'Zwei', 'Ben Zwei', 'ben.zwei', NULL, 'x'),
 ('127.0.0.1', 'kunde-03.test', 'kunde-03.test', 'cora.drei', 'Cora', 'Drei', 'Cora Drei', 'cora.drei', NULL, 'x');
INSERT INTO Email (ID, Email, Primar, Domain, Server)
 SELECT ID, CONCAT(IF(KontoAnmeldeName = 'carl.catch', '', SUBSTRING_INDEX(KontoAnmeldeName, '.', 1)), '@', Domain),
        1, Domain, Server FROM \`User\` WHERE Beschreibung = 'x' AND KontoAnmeldeName <> 'rita.ruf' AND KontoAnmeldeName <> 'eve.evil';" || fail "rows not entered"

# The first cycle ends with its timing lines.
faults_wait_console "Ende der Abarbeitung" 60
[[ $(faults_console_count "Gefundene Datensätze: 6") -ge 1 ]] || fail "the first cycle did not find the six rows"
marks=$(faults_value 'SELECT GROUP_CONCAT(BenutzerNameInAD, "=", IFNULL(Angelegt, "") ORDER BY ID) FROM `User` WHERE Beschreibung = "x"')
[[ $marks == "rita.ruf=False,carl.catch=False,eve.evil=False,anna.eins=True,ben.zwei=True,cora.drei=True" ]] ||
    fail "marks after the first cycle: $marks"
for login in rita.ruf carl.catch; do
    id=$(faults_value "SELECT ID FROM \`User\` WHERE BenutzerNameInAD = '$login'")
    grep -E "Datensatz-ID: $id .*Fehlgeschlagen" "$agent_log" | grep -qv "Bearbeite" ||
        fail "no failure line for row $id ($login)"
done
faults_console_has "Die Felder 'DomainInExchange' und 'Domain' enthalten keinen DNS-Namen." ||
    fail "no refusal line for the domain with a path separator"
faults_console_has "Empfängerrichtlinien anlegen...OK" || fail "the recipient policies did not run"
faults_agent_stop

faults_agent_start PXR
faults_wait_console "Ende der Abarbeitung" 60
faults_agent_stop
folders=$(cd "$WEBDAV_STORE" && find . -mindepth 1 -type d | sed 's|^\./||' | sort | tr '\n' ' ')
for d in kunde-01.test kunde-02.test kunde-03.test; do
    grep -q "$d" <<<"$folders" || fail "no public folder for $d: $folders"
done
grep -q "evil" <<<"$folders" && fail "a folder was made inside another customer's folder: $folders"
echo "faults refused_rows: passed"
