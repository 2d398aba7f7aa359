# Sourced by the whole-cycle tests: the built KWM/PXR against private MariaDB, slapd and WebDAV
# servers in a temporary folder (see README.md). Every wait polls with a time limit.
#
# The test script is called as: SCRIPT SOURCE_DIR APP_DIR TOOLS_DIR (the folders of KWM/PXR and of
# ravelin-setting).
set -uo pipefail

faults_src=${1:?usage: SCRIPT SOURCE_DIR APP_DIR TOOLS_DIR}
faults_bin=${2:?usage: SCRIPT SOURCE_DIR APP_DIR TOOLS_DIR}
faults_name=$(basename "$0" .sh)
# shellcheck source=../../scripts/agent-env
source "$faults_src/scripts/agent-env"
export AGENT_ENV_TOOLS=${3:?usage: SCRIPT SOURCE_DIR APP_DIR TOOLS_DIR}

agent_pid=""
agent_log=""
faults_work=""

fail() {
    echo "FAILED ($faults_name): $*"
    if [[ -n $agent_log && -f $agent_log ]]; then
        echo "--- last console lines ($agent_log)"
        tail -n 60 "$agent_log"
    fi
    exit 1
}

skip() {
    echo "SKIPPED: $faults_name: $*"
    exit 0
}

faults_cleanup() {
    [[ -n $agent_pid ]] && kill -KILL "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
    if [[ -n $faults_work ]]; then
        agent_env_stop "$faults_work"
        [[ ${FAULTS_KEEP:-} == 1 ]] && echo "kept: $faults_work" || rm -rf "$faults_work"
    fi
}

# Starts the servers and writes the settings; afterwards $faults_work is the test's folder.
faults_setup() {
    for tool in mariadbd slapd apache2 ldapsearch; do
        command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || skip "$tool is not installed"
    done
    faults_work=$(mktemp -d "${TMPDIR:-/tmp}/ravelin-faults-XXXXXX")
    trap faults_cleanup EXIT
    trap 'exit 130' INT TERM
    agent_env_start "$faults_work" >"$faults_work/servers.out" 2>&1 || {
        cat "$faults_work/servers.out"
        fail "the private servers did not start"
    }
}

# SQL as the server's administrator on the database exchange; extra arguments go to the client
# (-N for bare values).
faults_sql() {
    local sql=$1; shift
    mariadb --no-defaults -S "$MARIADB_SOCKET" -u "$MARIADB_ADMIN_USER" exchange "$@" -e "$sql"
}

# Polls COMMAND... every 0.2 s until it succeeds; fails the test with WHAT after SECONDS.
faults_wait() {
    local what=$1 seconds=$2; shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || fail "timed out after ${seconds}s waiting for: $what"
        [[ -z $agent_pid ]] || kill -0 "$agent_pid" 2>/dev/null || fail "the agent ended while waiting for: $what"
        sleep 0.2
    done
}

# Starts KWM or PXR in the background; its console goes to $faults_work/NAME.N.out ($agent_log).
faults_agent_start() {
    local program=$1 n=1
    while [[ -e $faults_work/$program.$n.out ]]; do n=$((n + 1)); done
    agent_log=$faults_work/$program.$n.out
    KWM_PAUSE_SCALE=${KWM_PAUSE_SCALE:-0.001} KWM_CONSOLE_ECHO=1 KWM_ENABLE_LOG=1 QT_QPA_PLATFORM=offscreen \
        "$faults_bin/$program" >"$agent_log" 2>&1 </dev/null &
    agent_pid=$!
}

# Ends the agent: SIGTERM (or the signal given) and a bounded wait.
faults_agent_stop() {
    local signal=${1:-TERM}
    [[ -n $agent_pid ]] || return 0
    kill "-$signal" "$agent_pid" 2>/dev/null
    local deadline=$((SECONDS + 10))
    while kill -0 "$agent_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    kill -KILL "$agent_pid" 2>/dev/null
    wait "$agent_pid" 2>/dev/null
    agent_pid=""
}

faults_schema_ready() { faults_sql 'SELECT 1 FROM `User` LIMIT 1'; }

# The console of the current agent run holds the text (fixed string).
faults_console_has() { grep -qF -- "$1" "$agent_log"; }

# How many console lines of the current run hold the text.
faults_console_count() { grep -cF -- "$1" "$agent_log"; }

# Waits until the current run has written the text COUNT times (default 1).
faults_wait_console() {
    local text=$1 seconds=$2 count=${3:-1}
    faults_wait "console: $text (x$count)" "$seconds" bash -c \
        '[ "$(grep -cF -- "$1" "$2")" -ge "$3" ]' _ "$text" "$agent_log" "$count"
}

# A value of one SQL query.
faults_value() { faults_sql "$1" -N -B; }

# Waits until the process is gone (a zombie counts as gone).
faults_gone() { ! ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'; }
faults_kill() {
    kill -KILL "$1"
    faults_wait "process $1 to end" 10 faults_gone "$1"
}
faults_mariadb_kill() { faults_kill "$(cat "$faults_work/db/server.pid")"; }
faults_mariadb_restart() {
    bash "$faults_src/scripts/mariadb-start" "$faults_work/db" >/dev/null || fail "MariaDB did not start again"
    # shellcheck disable=SC1091
    source "$faults_work/db/env"
}
faults_slapd_kill() { faults_kill "$(cat "$faults_work/ldap/slapd.pid")"; }
faults_slapd_restart() {
    bash "$faults_src/scripts/slapd-start" "$faults_work/ldap" >/dev/null || fail "slapd did not start again"
}

# Holds a lock on the User rows that match WHERE, from a session of the test, until faults_unlock:
# the agent's write-back of such a row then waits, and the agent stands at a known point in the row.
faults_lock_rows() {
    faults_sql "SET SESSION wait_timeout = 600; START TRANSACTION;
                SELECT ID FROM \`User\` WHERE $1 FOR UPDATE; DO SLEEP(600);" >/dev/null 2>&1 &
    faults_wait "the lock" 10 faults_lock_held
}
faults_lock_holder() { faults_value "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'DO SLEEP(600)%'"; }
faults_lock_held() { [[ -n $(faults_lock_holder) ]]; }
# An update of User has waited for the lock for at least SECONDS (default 0).
faults_blocked() {
    [[ -n $(faults_value "SELECT ID FROM information_schema.PROCESSLIST
                          WHERE INFO LIKE 'UPDATE%User%' AND TIME >= ${1:-0}") ]]
}
faults_unlock() {
    local holder
    holder=$(faults_lock_holder)
    [[ -z $holder ]] || faults_sql "KILL $holder"
}

# The directory's accounts, contacts, groups and units as sorted LDIF without the values that
# differ from run to run (times, generated identifiers and passwords).
faults_ldif() {
    ldapsearch -LLL -o ldif-wrap=no -x -H "$LDAPURI" -D "$LDAPBINDDN" -y "$RAVELIN_LDAP_PASSWORD_FILE" \
        -b "$LDAPBASE" '(|(objectClass=user)(objectClass=person)(objectClass=contact)(objectClass=group)(objectClass=organizationalUnit))' \
        | python3 "$faults_src/tests/faults/normalise_ldif.py"
}
