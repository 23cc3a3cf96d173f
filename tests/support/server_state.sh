# Shared by the scripts that start a Firebird server for the tests: each keeps
# the server's PID and what it left in its own state folder ($state).

# Records why no server runs (test.sh reports it) and ends the start quietly.
unavailable() {
    echo "$*" > "$state/unavailable"
    echo "$server_label: $*" >&2
    exit 0
}

# Stops the server this state folder started, by its PID (SIGTERM, then SIGKILL
# after 5 s: a server can hang in its shutdown), and removes what it left;
# why it did not start stays for test.sh.
stop() {
    if [ -f "$state/pid" ]; then
        local pid
        pid=$(cat "$state/pid")
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            for _ in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -9 "$pid" 2>/dev/null
        fi
    fi
    if [ -f "$state/unavailable" ]; then
        find "$state" -mindepth 1 ! -name unavailable -exec rm -rf {} + 2>/dev/null
    else
        rm -rf "$state"
    fi
}
