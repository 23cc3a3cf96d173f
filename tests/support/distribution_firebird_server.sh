#!/usr/bin/env bash
# The machine's own Firebird server beside the private test server, as on the
# machine of anyone who works with Firebird: the server tests must pass while it
# runs. When nothing listens on the usual port, "start" runs the installed
# server with the installed configuration (its own root, security database and
# lock folder, as the firebird user when run as root) and "stop" ends it by its
# PID. A server that already runs is left alone.
#
#   distribution_firebird_server.sh start STATE_DIR   writes STATE_DIR/pid when it started one,
#                                                     STATE_DIR/unavailable when it could not
#   distribution_firebird_server.sh stop  STATE_DIR   stops the server it started, removes STATE_DIR
#                                                     (but for STATE_DIR/unavailable)
#
# "start" exits 0 even when no server runs: the reason goes to
# STATE_DIR/unavailable and test.sh says so.
set -u

action=${1:?start or stop}
state=${2:?state folder}
server=/usr/sbin/firebird
port=3050

listening() {
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

server_label="distribution firebird server"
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
    mkdir -p "$state" || exit 1
    if listening; then
        echo "distribution firebird server: one already listens on port $port"
        exit 0
    fi
    [ -x "$server" ] || unavailable "brak serwera $server (pakiet firebird3.0-server)"

    # The installed server reads its configuration from its compiled-in root
    # unless told otherwise: nothing of the test run's environment may say so.
    as_user=()
    if [ "$(id -u)" = 0 ] && id firebird >/dev/null 2>&1; then
        as_user=(setpriv --reuid=firebird --regid=firebird --init-groups)
    fi
    env -u FIREBIRD -u FIREBIRD_LOCK -u FIREBIRD_TMP -u ISC_USER -u ISC_PASSWORD \
        setsid "${as_user[@]}" "$server" > "$state/server.log" 2>&1 < /dev/null &
    echo $! > "$state/pid"
    for _ in $(seq 100); do
        if listening; then
            # A refused login: the server opens its security database and keeps
            # it, as one that has served its users does.
            echo "QUIT;" | env -u FIREBIRD -u ISC_USER -u ISC_PASSWORD timeout 20 isql-fb -q \
                -user OBROTY_NO_USER -password none "127.0.0.1/$port:security.db" > /dev/null 2>&1
            echo "distribution firebird server: 127.0.0.1/$port (PID $(cat "$state/pid"))"
            exit 0
        fi
        kill -0 "$(cat "$state/pid")" 2>/dev/null || break
        sleep 0.1
    done
    log=$(tail -n 5 "$state/server.log" 2>/dev/null)
    kill "$(cat "$state/pid")" 2>/dev/null
    rm -f "$state/pid"
    unavailable "serwer dystrybucji nie ruszył na porcie $port: $log"
    ;;
*)
    echo "start or stop" >&2
    exit 2
    ;;
esac
