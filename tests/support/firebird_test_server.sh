#!/usr/bin/env bash
# A private Firebird server for the test run: its own folder, configuration,
# security database (SYSDBA with the test password), lock folder and port, so
# that it never touches a server the machine may run. The security database is
# named in the configuration: by default the engine opens the installed one,
# which a running distribution server holds under its own lock folder (the
# user set-up and every login would then fail as "opened with engine instance,
# incompatible with current"). Started and stopped by
# CTest (a fixture); the tests read the state folder.
#
#   firebird_test_server.sh start STATE_DIR    writes STATE_DIR/port, or STATE_DIR/unavailable
#   firebird_test_server.sh stop  STATE_DIR    stops the server by its PID, removes STATE_DIR
#                                              (but for STATE_DIR/unavailable)
#
# "start" exits 0 even when the server cannot start: the reason goes to
# STATE_DIR/unavailable and the server tests skip saying so.
set -u

action=${1:?start or stop}
state=${2:?state folder}
server=/usr/sbin/firebird
template=/var/lib/firebird/3.0/system/security3.fdb
password=plumbevan

server_label="firebird test server"
# shellcheck source=server_state.sh
source "$(dirname "${BASH_SOURCE[0]}")/server_state.sh"

case "$action" in
stop)
    stop
    exit 0
    ;;
start)
    stop
    rm -f "$state/unavailable"
    mkdir -p "$state/lock" "$state/data" || exit 1
    [ -x "$server" ] || unavailable "brak serwera $server (pakiet firebird3.0-server)"
    command -v isql-fb >/dev/null || unavailable "brak isql-fb (pakiet firebird3.0-utils)"
    [ -r "$template" ] || unavailable "brak bazy użytkowników $template"

    # A free port above the usual one.
    port=
    for candidate in $(shuf -i 30500-39999 -n 40); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
            port=$candidate
            break
        fi
    done
    [ -n "$port" ] || unavailable "brak wolnego portu"

    cat > "$state/firebird.conf" <<CONF
RemoteServicePort = $port
ServerMode = Super
AuthServer = Srp
UserManager = Srp
SecurityDatabase = $state/security3.fdb
TcpRemoteBufferSize = 32767
CONF
    printf 'security.db = %s/security3.fdb\n' "$state" > "$state/databases.conf"
    # The server's own root: the installed one's files, its own configuration.
    root=/usr/lib/x86_64-linux-gnu/firebird/3.0
    for entry in "$root"/*; do
        case "$(basename "$entry")" in
        firebird.conf | databases.conf) ;;
        *.conf) cp "$entry" "$state/" ;;
        intl) cp -rL "$entry" "$state/intl" ;;  # a link makes the engine lose its character sets
        *) ln -sfn "$entry" "$state/$(basename "$entry")" ;;
        esac
    done
    cp /etc/firebird/3.0/fbintl.conf "$state/" 2>/dev/null || true
    cp "$template" "$state/security3.fdb" || unavailable "nie można skopiować $template"
    chmod 0600 "$state/security3.fdb"
    export FIREBIRD="$state" FIREBIRD_LOCK="$state/lock"
    echo "CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp; COMMIT;" |
        isql-fb -q -user SYSDBA security.db > "$state/setup.log" 2>&1 ||
        unavailable "nie można założyć użytkownika testów: $(tail -n 3 "$state/setup.log")"

    setsid "$server" -p "$port" > "$state/server.log" 2>&1 < /dev/null &
    echo $! > "$state/pid"
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port" > "$state/port"
            echo "firebird test server: 127.0.0.1/$port (PID $(cat "$state/pid"))"
            exit 0
        fi
        kill -0 "$(cat "$state/pid")" 2>/dev/null || break
        sleep 0.1
    done
    log=$(tail -n 5 "$state/server.log" 2>/dev/null)
    kill "$(cat "$state/pid")" 2>/dev/null
    unavailable "serwer nie ruszył na porcie $port: $log"
    ;;
*)
    echo "start or stop" >&2
    exit 2
    ;;
esac
