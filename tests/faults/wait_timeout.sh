#!/usr/bin/env bash
# The server closes the agent's idle connections after a short wait_timeout while one row's
# write-back waits for a lock: the next row's statements meet closed connections, are run again
# on new ones, and every row ends created with its addresses.
source "$(dirname "$0")/harness.sh"
rows=8
faults_setup

faults_agent_start KWM
faults_wait "the schema" 60 faults_schema_ready
values=""
for i in $(seq 1 $rows); do
    values+="${values:+,}('127.0.0.1', 'kunde-w$((i % 2)).test', 'kunde-w$((i % 2)).test', 'wart$i', 'Vor$i', 'Nach$i', 'Vor$i Nach$i', 'wart$i', 'x')"
done
faults_sql "
INSERT INTO \`User\` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, AngezeigterName,
                    KontoAnmeldeName, Beschreibung) VALUES $values;
INSERT INTO Email (ID, Email, Primar, Domain, Server)
 SELECT ID, CONCAT(KontoAnmeldeName, '@', Domain), 1, Domain, Server FROM \`User\` WHERE Beschreibung = 'x';
INSERT INTO Email (ID, Email, Primar, Domain, Server)
 SELECT ID, CONCAT('alias.', KontoAnmeldeName, '@', Domain), 0, Domain, Server FROM \`User\` WHERE Beschreibung = 'x';
SET GLOBAL wait_timeout = 1;" || fail "rows not entered"
aborted_before=$(faults_value "SHOW GLOBAL STATUS LIKE 'Aborted_clients'" | cut -f2)

# The third row's write-back waits on a lock that the test holds; meanwhile the agent's other
# connections sit idle past the wait_timeout.
faults_lock_rows "KontoAnmeldeName = 'wart3'"
faults_wait "the write-back to wait for the lock" 60 faults_blocked 2
faults_unlock
faults_wait_console "Ende der Abarbeitung" 60

created=$(faults_value "SELECT COUNT(*) FROM \`User\` WHERE Beschreibung = 'x' AND Angelegt = 'True'")
[[ $created == "$rows" ]] || fail "$created of $rows rows created"
aborted=$(faults_value "SHOW GLOBAL STATUS LIKE 'Aborted_clients'" | cut -f2)
((aborted > aborted_before)) || fail "the server closed no connection of the agent (wait_timeout)"
faults_console_has "Keine Email Adresse sollte" && fail "a row was taken for one without addresses"
for i in $(seq 1 $rows); do
    found=$(ldapsearch -LLL -o ldif-wrap=no -x -H "$LDAPURI" -D "$LDAPBINDDN" -y "$RAVELIN_LDAP_PASSWORD_FILE" \
        -b "$LDAPBASE" "(sAMAccountName=wart$i)" proxyAddresses | grep -ci "^proxyAddresses: smtp:.*wart$i@")
    ((found >= 2)) || fail "account wart$i has $found of its 2 addresses"
done
echo "faults wait_timeout: passed"
