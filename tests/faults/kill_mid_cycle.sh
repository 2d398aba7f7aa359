#!/usr/bin/env bash
# 50 waiting rows of five customers; in the middle of the first cycle, while the 15th row waits at
# its write-back, the database, the directory or the agent is killed (SIGKILL) and started again. Every row ends provisioned, none is marked
# failed, and the directory holds what an undisturbed run leaves.
#   kill_mid_cycle.sh SOURCE_DIR APP_DIR TOOLS_DIR none|mariadb|slapd|agent BASELINE_LDIF
# "none" is the undisturbed run: it writes BASELINE_LDIF, which the others compare with.
source "$(dirname "$0")/harness.sh"
victim=${4:?which server to kill}
baseline=${5:?baseline LDIF file}
faults_name="kill_mid_cycle.$victim"
rows=50
faults_setup

faults_agent_start KWM
faults_wait "the schema" 60 faults_schema_ready
# Customers interleaved, so every customer has rows after the one that is cut.
values=""
for i in $(seq -w 1 $rows); do
    k=$((10#$i % 5 + 1))
    values+="${values:+,}('127.0.0.1', 'kunde-$k.test', 'kunde-$k.test', 'nutzer$i', 'Vor$i', 'Nach$i', 'Vor$i Nach$i', 'nutzer$i', '0301234$i', 'x')"
done
faults_sql "
INSERT INTO \`User\` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, AngezeigterName,
                    KontoAnmeldeName, Rufnummer, Beschreibung) VALUES $values;
INSERT INTO Email (ID, Email, Primar, Domain, Server)
 SELECT ID, CONCAT(KontoAnmeldeName, '@', Domain), 1, Domain, Server FROM \`User\` WHERE KontoAnmeldeName LIKE 'nutzer%';
INSERT INTO Email (ID, Email, Primar, Domain, Server)
 SELECT ID, CONCAT('alias.', KontoAnmeldeName, '@', Domain), 0, Domain, Server FROM \`User\` WHERE KontoAnmeldeName LIKE 'nutzer%';" ||
    fail "rows not entered"

created() { [[ $(faults_value "SELECT COUNT(*) FROM \`User\` WHERE KontoAnmeldeName LIKE 'nutzer%' AND Angelegt = 'True'") == "$1" ]]; }

if [[ $victim != none ]]; then
    # The 15th row stops at its write-back (its account is made), so the kill meets a row in
    # the middle; the lock is taken before the cycle begins (the work timer ticks every 10 s).
    faults_lock_rows "KontoAnmeldeName = 'nutzer15'"
    faults_wait "row 15 to wait at its write-back" 60 faults_blocked
    case $victim in
        mariadb)
            faults_mariadb_kill
            # the blocked statement reads "Lost connection", or its retry already finds no server
            faults_wait "the agent to meet the stopped database" 30 bash -c \
                'grep -qE -- "Lost connection|Verbindung mit Datenbank .* her\.\.\.Fehlgeschlagen|connect to" "$1"' _ "$agent_log"
            faults_mariadb_restart ;;
        slapd)
            # the row's write-back goes through; the next row meets the stopped server
            faults_slapd_kill
            faults_unlock
            faults_wait_console "Der Server ist nicht funktionsfähig" 30
            faults_slapd_restart ;;
        agent)
            faults_agent_stop KILL
            faults_unlock
            faults_agent_start KWM ;;
    esac
fi
faults_wait "all $rows rows created" 120 created $rows
failed=$(faults_value "SELECT COUNT(*) FROM \`User\` WHERE KontoAnmeldeName LIKE 'nutzer%' AND IFNULL(Angelegt, '') <> 'True'")
[[ $failed == 0 ]] || fail "$failed rows are not created"
# The cycle that created the last row ends before the directory is read.
faults_wait_console "Ende der Abarbeitung" 60
faults_agent_stop

faults_ldif > "$faults_work/directory.ldif" || fail "the directory could not be read"
[[ $(grep -c '^dn: ' "$faults_work/directory.ldif") -ge $rows ]] || fail "the directory lacks the accounts"
if [[ $victim == none ]]; then
    cp "$faults_work/directory.ldif" "$baseline"
else
    [[ -s $baseline ]] || fail "no baseline from the undisturbed run ($baseline)"
    diff -u "$baseline" "$faults_work/directory.ldif" >"$faults_work/ldif.diff" || {
        head -n 60 "$faults_work/ldif.diff"
        fail "the directory differs from the undisturbed run"
    }
fi
echo "faults $faults_name: passed"
