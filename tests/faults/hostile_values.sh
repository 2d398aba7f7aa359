#!/usr/bin/env bash
# Rows with hostile text in every column that reaches SQL, a directory name or filter, a script, a
# web-store URL or the mailer's command line, after plain rows of another customer: every row ends
# provisioned or marked failed, and nothing escapes. No extra directory component or entry, the
# other customer's objects and rows untouched, no file outside its folder, no folder inside
# another, no command run, no script text outside its string literals; on Exchange 2003 (KWM and
# PXR) and on Exchange 2007 (KWM writing management-shell scripts).
source "$(dirname "$0")/harness.sh"
faults_setup
rows=$faults_src/tests/faults/hostile_rows.py
program=$KWM_PROGRAM_DIR
scripts=$program/ExchangeScripts
mkdir -p "$scripts/Template"
# The catch-all templates: the batch file runs and records its names; the VBScript holds the arrays.
printf '#!/usr/bin/env -S sh\r\necho "1ZUERSETZENDESFELD1.de 1ZUERSETZENDESFELD1" >> "$0.ran" #\r\n' \
    >"$scripts/Template/catchall.cmd"
printf "' catch-all\r\ndomains = Array (1ZUERSETZENDESFELD1.de)\r\ncatchalls = Array (1ZUERSETZENDESFELD1.de)\r\n" \
    >"$scripts/Template/catchemail.vbs"
printf 'rem remove 1ZUERSETZENDESFELD1.de\r\n' >"$scripts/Template/removecatchall.cmd"
# The mailer records its arguments, NUL-separated, one call a line.
cat >"$faults_work/mailer" <<EOF
#!/bin/sh
printf '%s\\0' "\$@" >> '$faults_work/mailer.log'; printf '\\n' >> '$faults_work/mailer.log'
cat > /dev/null
EOF
chmod 755 "$faults_work/mailer"
printf 'Mailer=%s\r\n' "$faults_work/mailer" >>"$program/Ravelin.ini"

directory() { faults_ldif; }
# The other customer's entries: those whose name holds its domain, but for its security group,
# which holds every account of the other domains.
plain_directory() {
    directory | python3 -c 'import sys; print("\n\n".join(b for b in sys.stdin.read().split("\n\n") if "kunde-plain.test" in b.split("\n")[0].lower() and "sicherheitsgruppe" not in b.split("\n")[0].lower()))'
}
sql_state() {
    faults_sql 'SELECT * FROM config ORDER BY Counter; SELECT * FROM ipconfig; SELECT * FROM mailtpl ORDER BY ID;
                SELECT * FROM `User` WHERE ID < 900 ORDER BY ID;
                SELECT ID, Email, Domain, Weiterleitung FROM Email WHERE ID < 900 ORDER BY LFD;
                SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "exchange" ORDER BY 1' -B
}
files() { (cd "$faults_work" && find . -path ./db -prune -o -path ./ldap -prune -o -path ./dav -prune -o -path ./run -prune \
                  -o -path ./registry -prune -o -print | sort); }
check_outcome() {  # every row of the range ended provisioned or marked failed
    local open
    open=$(faults_value "SELECT GROUP_CONCAT(ID, ':', IFNULL(Angelegt, 'NULL')) FROM \`User\`
                         WHERE ID BETWEEN $1 AND $2 AND IFNULL(Angelegt, '') NOT IN ('True', 'False')")
    [[ $open == NULL ]] || fail "rows neither provisioned nor marked failed: $open"
}
check_nothing_ran() {
    local pwned
    pwned=$(find "$faults_work" "$faults_src" /tmp -maxdepth 3 -name 'pwned-*' 2>/dev/null)
    [[ -z $pwned ]] || fail "a hostile value ran a command: $pwned"
    ! grep -qF "error in your SQL syntax" "$agent_log" || fail "a value reached SQL as text of the statement"
}
check_directory() {
    local escaped
    escaped=$(ldapsearch -LLL -o ldif-wrap=no -x -H "$LDAPURI" -D "$LDAPBINDDN" -y "$RAVELIN_LDAP_PASSWORD_FILE" \
                  -b "$LDAPBASE" '(objectClass=*)' dn member altRecipient | python3 "$rows" dns)
    [[ -z $escaped ]] || fail "$escaped"
    # A row refused for its domain gets nothing, not even from the domain-level steps of other rows.
    escaped=$(directory | grep '^dn' | grep -iF -e 'kunde-01.test\5cevil' -e 'a.test/../b.test' -e ' -- .test')
    [[ -z $escaped ]] || fail "objects of a refused domain: $escaped"
    local plain_now
    plain_now=$(plain_directory)
    [[ $plain_now == "$plain_dir" ]] ||
        fail "the other customer's directory objects changed: $(diff <(echo "$plain_dir") <(echo "$plain_now"))"
    # One account, at most one forwarding contact per row: no entry made by a filter that matched more.
    local crowded
    crowded=$(directory | python3 -c '
import sys, collections
n = collections.Counter()
for b in sys.stdin.read().split("\n\n"):
    lines = b.split("\n")
    if lines and "feind.test" in lines[0].lower() and any(l.lower() in ("objectclass: user", "objectclass: contact") for l in lines):
        ou = [p for p in lines[0].lower().split(",") if p.startswith("ou=")]
        n[ou[0] if ou else lines[0]] += 1
print(" ".join("%s=%d" % (k, v) for k, v in n.items() if v > 6))')
    [[ -z $crowded ]] || fail "more directory objects than rows in: $crowded"
}
check_scripts() {
    local found
    found=$(python3 "$rows" scripts $(find "$scripts" "$faults_work/shell-runs" -maxdepth 2 -type f \
                \( -name '*.ps1' -o -name '*.vbs' -o -name '*.cmd' -o -name '*.bat' \) 2>/dev/null))
    [[ -z $found ]] || fail "hostile text outside a string literal of a generated script: $found"
}
check_files() {  # what the agent wrote lies in its folders
    local new
    new=$(comm -13 <(echo "$1") <(files) | grep -v -e '^\./program/ExchangeScripts/[^/]*$' -e '^\./program/KWMLog\.txt$' \
                                                   -e '^\./mailer\.log$' -e '^\./hostile[0-9]*\.sql$' -e '^\./shell-runs' -e '^\./KWM\.[0-9]*\.out$' \
                                                   -e '^\./PXR\.[0-9]*\.out$')
    [[ -z $new ]] || fail "files outside their folders: $new"
}

# --- Exchange 2003: the other customer's rows first, then the hostile ones.
faults_agent_start KWM
faults_wait "the schema" 60 faults_schema_ready
faults_sql "
INSERT INTO \`User\` (ID, Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, AngezeigterName,
                    KontoAnmeldeName, Beschreibung) VALUES
 (801, '127.0.0.1', 'kunde-plain.test', 'kunde-plain.test', 'Paula Plain', 'Paula', 'Plain', 'Paula Plain', 'paula', 'x'),
 (802, '10.9.9.9', 'kunde-plain.test', 'kunde-plain.test', 'Otto Other', 'Otto', 'Other', 'Otto Other', 'otto', 'x');
INSERT INTO Email (ID, Email, Primar, Domain, Server, Weiterleitung) VALUES
 (801, 'paula@kunde-plain.test', 1, 'kunde-plain.test', '127.0.0.1', 'paula@extern.test');" || fail "plain rows not entered"
faults_wait_console "Ende der Abarbeitung" 60
[[ $(faults_value 'SELECT Angelegt FROM `User` WHERE ID = 801') == True ]] || fail "the plain row was not provisioned"
faults_agent_stop
plain_dir=$(plain_directory)
[[ -n $plain_dir ]] || fail "no directory objects of the plain customer"
sql_before=$(sql_state)
files_before=$(files)

python3 "$rows" sql "$faults_work" 1000 h >"$faults_work/hostile.sql" || fail "no hostile rows"
faults_sql "source $faults_work/hostile.sql" || fail "hostile rows not entered"
last=$(faults_value 'SELECT MAX(ID) FROM `User`')
faults_agent_start KWM
faults_wait_console "Ende der Abarbeitung" 120
faults_agent_stop
check_outcome 1000 "$last"
[[ $(faults_value 'SELECT COUNT(*) FROM `User` WHERE ID >= 1000 AND Angelegt = "True"') -gt 0 ]] ||
    fail "no hostile row was provisioned: the test shows nothing"
for d in 'kunde-01.test\\evil' 'a.test/../b.test'; do
    [[ $(faults_value "SELECT Angelegt FROM \`User\` WHERE Domain = '$d'") == False ]] || fail "the domain $d was not refused"
done
[[ $(sql_state) == "$sql_before" ]] || fail "SQL changed rows or tables beyond the hostile rows"
[[ -n $(find "$scripts" -name 'catchemail_h*.vbs') ]] || fail "no catch-all script was written: the test shows nothing"
[[ -s $faults_work/mailer.log ]] || fail "no access-data mail was sent: the test shows nothing"
python3 - "$faults_work/mailer.log" <<'PY' || fail "the mailer's command line was not the address alone"
import sys
for call in open(sys.argv[1], "rb").read().split(b"\0\n"):
    if not call:
        continue
    args = call.split(b"\0")
    if len(args) != 2 or args[0] != b"email" or not args[1].endswith(b"@extern.test"):
        sys.exit("call %r" % (args,))
PY
check_nothing_ran
check_directory
check_scripts
check_files "$files_before"

# --- Public folders of the hostile rows.
faults_agent_start PXR
faults_wait_console "Ende der Abarbeitung" 120
faults_agent_stop
deep=$(cd "$WEBDAV_STORE" && find . -mindepth 2 -type d ! -path '*/.DAV*' | head)
[[ -z $deep ]] || fail "a folder inside another folder: $deep"
outside=$(cd "$faults_work/dav" && find . -name '*pwn*' ! -path "./$(realpath --relative-to="$faults_work/dav" "$WEBDAV_STORE")/*")
[[ -z $outside ]] || fail "a folder outside the store: $outside"
[[ -d $WEBDAV_STORE/h0.feind.test ]] || fail "no folder of a hostile row was made: the test shows nothing"
check_nothing_ran
check_files "$files_before"

# --- Exchange 2007: without a mail server in the directory the agent writes management-shell
# scripts, which a recording starter keeps before the next run replaces them.
mkdir -p "$faults_work/shell-runs"
cat >"$scripts/64bitShellStart.exe" <<EOF
#!/bin/sh
d='$faults_work/shell-runs'/\$(date +%s%N)
mkdir -p "\$d" && cp '$scripts'/*.ps1 '$scripts'/*.bat "\$d"/ 2>/dev/null
EOF
chmod 755 "$scripts/64bitShellStart.exe"
for dn in $(ldapsearch -LLL -o ldif-wrap=no -x -H "$LDAPURI" -D "$LDAPBINDDN" -y "$RAVELIN_LDAP_PASSWORD_FILE" \
                -b "$LDAPBASE" '(objectClass=msExchExchangeServer)' dn | sed -n 's/^dn: //p' | tr ' ' '\001'); do
    ldapdelete -r -x -H "$LDAPURI" -D "$LDAPBINDDN" -y "$RAVELIN_LDAP_PASSWORD_FILE" "$(tr '\001' ' ' <<<"$dn")" ||
        fail "the mail server could not be removed"
done
python3 "$rows" sql "$faults_work" 3000 s >"$faults_work/hostile07.sql" || fail "no hostile rows"
faults_sql "source $faults_work/hostile07.sql" || fail "hostile rows not entered"
last=$(faults_value 'SELECT MAX(ID) FROM `User`')
KWM_PAUSE_SCALE=0.02 faults_agent_start KWM
faults_wait_console "Ende der Abarbeitung" 240
faults_agent_stop
faults_console_has "New-mailbox" || faults_console_has "create07" || grep -rqs "New-mailbox" "$faults_work/shell-runs" ||
    fail "the agent did not take the Exchange 2007 path"
check_outcome 3000 "$last"
check_nothing_ran
check_scripts
check_files "$files_before"
echo "faults hostile_values: passed"
