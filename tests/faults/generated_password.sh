#!/usr/bin/env bash
# A row without a password, entered and provisioned by the built Domain tool, which shows the
# password it generated; then the provisioning agent runs the same row again: the account still
# binds with the password the tool showed.
source "$(dirname "$0")/harness.sh"
faults_setup

# The agent's first start creates the schema; the tool needs a parent row in it.
faults_agent_start KWM
faults_wait "the schema" 60 faults_schema_ready
faults_agent_stop
faults_sql "INSERT INTO \`User\` (KontoAnmeldeName, BenutzerNameInAD, userTyp, allowedDomain)
            VALUES ('dom.admin', 'Dom Admin', 'domadmin', -1)" || fail "parent row not entered"

domain_out=$faults_work/Domain.out
KWM_PAUSE_SCALE=${KWM_PAUSE_SCALE:-0.001} QT_QPA_PLATFORM=offscreen timeout 120 "$faults_bin/Domain" \
    /domain kunde-pw.test /login paula.pw /first Paula /last Wort /usertype user /parentname Dom Admin \
    /mail paula@extern.example >"$domain_out" 2>&1 </dev/null
rc=$?
((rc == 0)) || { cat "$domain_out"; fail "Domain ended with $rc"; }
shown=$(tr -d '\r' <"$domain_out" | sed -n "/^User's password is:\$/{n;p;q}")
[[ ${#shown} == 8 ]] || { cat "$domain_out"; fail "no generated password shown: '$shown'"; }

account="CN=Paula Wort,OU=kunde-pw.test,$LDAPBASE"
binds() { ldapwhoami -x -H "$LDAPURI" -D "$account" -w "$1" >/dev/null 2>&1; }
binds "$shown" || fail "the account does not bind with the password the tool showed"
stored=$(faults_value "SELECT IFNULL(Passwort, '') FROM \`User\` WHERE KontoAnmeldeName = 'paula.pw'")

# The agent serves the rows of its own address; the tool enters its row for "localhost".
id=$(faults_value "SELECT ID FROM \`User\` WHERE KontoAnmeldeName = 'paula.pw'")
faults_sql "UPDATE \`User\` SET Server = '127.0.0.1' WHERE ID = $id" || fail "row not handed to the agent"
faults_agent_start KWM
faults_wait_console "Datenbank wurde auf Angelegt gesetzt bei ID: $id" 60
faults_wait_console "Ende der Abarbeitung" 60
faults_agent_stop
[[ $(faults_value "SELECT Angelegt FROM \`User\` WHERE ID = $id") == True ]] || fail "the second run did not mark the row"
binds "$shown" || fail "after the second run the account no longer binds with the password the tool showed"
[[ ${#stored} == 49 ]] || fail "the row does not keep the generated password: '$stored'"
[[ $(faults_value "SELECT Passwort FROM \`User\` WHERE ID = $id") == "$stored" ]] ||
    fail "the second run changed the stored password"
echo "faults generated_password: passed"
