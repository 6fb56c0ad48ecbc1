# Sourced by the tests (bash) that drive the virtual throttle through its script commands: the
# throttle runs as the coprocess VT, each command one line in and one answer line out.

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

throttle_pid=""

# Starts the virtual throttle program $1 and waits for it to say it is ready; its node's name,
# from that line, is left in $throttle_node. Not in a command substitution: the coprocess and
# its pipes must belong to the calling shell.
start_virtual_throttle() {
    coproc VT { exec "$1" --script 2>&1; }
    throttle_pid=$VT_PID
    local ready
    IFS= read -r -t 10 ready <&"${VT[0]}" || fail "the virtual throttle did not start"
    case "$ready" in ready*) ;; *) fail "the virtual throttle said: $ready" ;; esac
    throttle_node=${ready#ready }
}

# For the caller's cleanup: asks the throttle to quit, and ends it if it has not.
stop_virtual_throttle() {
    if [ -n "$throttle_pid" ] && kill -0 "$throttle_pid" 2>/dev/null; then
        echo quit >&"${VT[1]}" 2>/dev/null || true
        sleep 0.2
        kill "$throttle_pid" 2>/dev/null || true
    fi
}

# One command to the virtual throttle; prints its answer, fails unless it says ok.
vt() {
    echo "$*" >&"${VT[1]}"
    local reply
    IFS= read -r -t 10 reply <&"${VT[0]}" || fail "the virtual throttle did not answer \"$*\""
    case "$reply" in
        ok*) echo "$reply" ;;
        *) fail "the virtual throttle answered \"$*\" with: $reply" ;;
    esac
}

# The throttle's parameter memory, bytes 0 to 62 as hex pairs separated by spaces.
throttle_memory() {
    local dump
    dump=$(vt dump)
    echo "${dump#ok }"
}
