#!/usr/bin/env python3
"""Splits a perf recording of bench_transformation_run into its timed parts.

For each part (the run or the bulk SQL UPDATE of one pair) it tells how the
timed thread spent the wall-clock time:
  executed  what the processor sampling saw it execute (sum of sample periods);
  off       time it was switched out (waiting for the disk or a lock), from the
            scheduler's switch events;
  stalled   the rest: time it held a processor by the guest's own account but
            no sample fired, i.e. the virtual processor did not run. Stretches
            longer than 50 ms without a sample or a switch-out are counted too.

Record and split (embedded only; through a server the work is the server's):

  perf record -k mono -F 999 -e cpu-clock -e sched:sched_switch -o parts.data -- \\
      build/bench/bench_transformation_run --part-times --pairs 6 > parts.txt
  python3 bench/perf_parts.py parts.data parts.txt
"""

import re
import statistics
import subprocess
import sys

SAMPLE = re.compile(r"^\s*.+?\s+(\d+)\s+(?:\[\d+\]\s+)?(\d+\.\d+):\s+(\d+)\s+cpu-clock")
SWITCH = re.compile(
    r"^\s*.+?\s+\d+\s+\[\d+\]\s+(\d+\.\d+):\s+sched:sched_switch:.*"
    r"prev_pid=(\d+) .*==> .*next_pid=(\d+)"
)
PARTS = re.compile(r"parts \(monotonic s\): run (\S+) to (\S+), bulk SQL UPDATE (\S+) to (\S+)")
LONG_GAP = 0.05


def read_bench(path):
    """The timed thread and, per forced-writes setting in order, the pairs' part windows."""
    thread, setting, pairs = None, None, {}
    with open(path) as text:
        for line in text:
            if line.startswith("timed thread:"):
                thread = line.split(":")[1].strip()
            elif line.startswith("forced writes"):
                setting = line.split()[2].rstrip(",")
            elif (found := PARTS.search(line)) is not None:
                run_from, run_to, sql_from, sql_to = map(float, found.groups())
                pairs.setdefault(setting, []).append(((run_from, run_to), (sql_from, sql_to)))
    if thread is None or not pairs:
        sys.exit(f"{path}: no part times (run the benchmark with --part-times)")
    return thread, pairs


def read_perf(path, thread):
    """The timed thread's samples (time, period in s) and its off-processor spans."""
    script = subprocess.run(
        ["perf", "script", "-i", path], capture_output=True, text=True, check=True
    ).stdout
    samples, spans, left = [], [], None
    for line in script.splitlines():
        if (found := SAMPLE.match(line)) is not None:
            if found.group(1) == thread:
                samples.append((float(found.group(2)), int(found.group(3)) / 1e9))
        elif (found := SWITCH.match(line)) is not None:
            when, prev, nxt = float(found.group(1)), found.group(2), found.group(3)
            if prev == thread:
                left = when
            elif nxt == thread and left is not None:
                spans.append((left, when))
                left = None
    return samples, spans


def split(window, samples, spans):
    start, end = window
    wall = end - start
    executed = sum(period for when, period in samples if start <= when <= end)
    off = sum(min(b, end) - max(a, start) for a, b in spans if b > start and a < end)
    times = [when for when, _ in samples if start <= when <= end]
    long_gaps = 0.0
    for a, b in zip(times, times[1:]):
        if b - a > LONG_GAP and not any(a < s < b for s, _ in spans):
            long_gaps += b - a
    return wall, executed, off, wall - executed - off, long_gaps


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: perf_parts.py PERF_DATA BENCH_OUTPUT")
    thread, pairs = read_bench(sys.argv[2])
    samples, spans = read_perf(sys.argv[1], thread)
    for setting, windows in pairs.items():
        print(f"forced writes {setting}:")
        ratios, totals = [], {"run": [0.0] * 5, "sql": [0.0] * 5}
        for run_window, sql_window in windows:
            parts = {
                "run": split(run_window, samples, spans),
                "sql": split(sql_window, samples, spans),
            }
            for side, figures in parts.items():
                totals[side] = [t + f for t, f in zip(totals[side], figures)]
            ratios.append(parts["run"][1] / parts["sql"][1])
            print(
                "  run / bulk SQL UPDATE: wall {:.2f} / {:.2f} s, executed {:.2f} / {:.2f} s "
                "(ratio {:.3f}), off {:.2f} / {:.2f} s, stalled {:.2f} / {:.2f} s "
                "(of which stretches over 50 ms {:.2f} / {:.2f} s)".format(
                    parts["run"][0], parts["sql"][0], parts["run"][1], parts["sql"][1],
                    ratios[-1], parts["run"][2], parts["sql"][2], parts["run"][3],
                    parts["sql"][3], parts["run"][4], parts["sql"][4],
                )
            )
        run, sql = totals["run"], totals["sql"]
        print(f"  executed: median ratio {statistics.median(ratios):.3f}, "
              f"sums {run[1]:.2f} / {sql[1]:.2f} s (ratio {run[1] / sql[1]:.3f})")
        print(f"  wall sums {run[0]:.2f} / {sql[0]:.2f} s (ratio {run[0] / sql[0]:.3f}); "
              f"off {run[2]:.2f} / {sql[2]:.2f} s; stalled {run[3]:.2f} / {sql[3]:.2f} s, "
              f"stretches over 50 ms {run[4]:.2f} / {sql[4]:.2f} s")


if __name__ == "__main__":
    main()
