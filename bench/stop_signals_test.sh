#!/bin/sh
# The benchmarks' command lines, and what a benchmark stopped by a signal
# leaves behind.
#   stop_signals_test.sh BENCH_TRANSFORMATION_RUN BENCH_PREVIEW
set -u
run_bench=$1
preview_bench=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Whatever a benchmark leaves behind lands here.
mkdir -p "$scratch/tmp" "$scratch/lock"
export TMPDIR="$scratch/tmp" FIREBIRD_LOCK="$scratch/lock"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# --help prints the usage and ends well; anything not understood is refused
# with the usage and status 2, before any work starts.
for bench in "$run_bench" "$preview_bench"; do
    name=$(basename "$bench")
    out=$(timeout 20 "$bench" --help 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "$name --help ended with $status"
    case $out in *Usage:*) ;; *) fail "$name --help printed no usage: $out" ;; esac
    for wrong in "--no-such-option" "10 20" "10 20 x" "-5 10 10"; do
        # shellcheck disable=SC2086
        out=$(timeout 20 "$bench" $wrong 2>&1)
        status=$?
        [ $status -eq 2 ] || fail "$name $wrong ended with $status, not 2"
        case $out in *Usage:*) ;; *) fail "$name $wrong printed no usage: $out" ;; esac
    done
done
for wrong in "--pairs" "--pairs x" "--forced-writes sometimes" "--batch -1"; do
    # shellcheck disable=SC2086
    timeout 20 "$run_bench" $wrong >/dev/null 2>&1
    status=$?
    [ $status -eq 2 ] || fail "bench_transformation_run $wrong ended with $status, not 2"
done

# Stopped once its project exists (with many pairs still to come), the run's
# benchmark removes every temporary file and ends with 128 + the signal.
for stop in TERM:15 INT:2; do
    signal=${stop%:*}
    number=${stop#*:}
    tmp="$scratch/tmp-$signal"
    mkdir -p "$tmp"
    TMPDIR="$tmp" "$run_bench" --pairs 1000 10 10 100 \
        >"$scratch/out" 2>&1 &
    pid=$!
    waited=0
    until [ -n "$(find "$tmp" -name base.tavrin 2>/dev/null)" ] || [ $waited -ge 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    [ $waited -lt 600 ] || fail "no project appeared in $tmp"
    kill -s $signal $pid
    wait $pid
    status=$?
    expected=$((128 + number))
    [ $status -eq $expected ] || fail "stopped by SIG$signal: ended with $status, not $expected"
    left=$(find "$tmp" -mindepth 1)
    [ -z "$left" ] || fail "stopped by SIG$signal, it left: $left"
done

if [ $failures -ne 0 ]; then
    cat "$scratch/out" >&2
    exit 1
fi
echo "all benchmark command line and stop checks passed"
