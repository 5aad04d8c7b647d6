#!/usr/bin/env python3
"""Idle wake-ups: with the main window open and nothing happening, how often do
Parlevo's threads (host, web and network processes) wake up, next to the floor
(bench/floor.c, a bare GTK window with one web view)? Run by hand; not a test.

    python3 bench/idle_wakeups.py [--seconds 60] [--binary build/parlevo]

Inside tests/session.sh it starts each program with a fresh profile, waits for
its window and for the page to settle (and, for Parlevo, the floating window it
keeps ready), then reads every thread's run count (the third field of
/proc/PID/task/TID/schedstat: times it was put on a CPU) at the start and the
end of the sample, and prints the wake-ups per second of each process and
thread. What the floor shows too is WebKit's own (its memory-pressure monitor
polls every 1-5 s, depending on how full the machine's memory is); what only
Parlevo shows is Parlevo's. Writes the report to bench/results/idle-<time>.txt.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BENCH = REPO / "bench"
sys.path.insert(0, str(BENCH))
import startup  # noqa: E402  (shares the floor's build)


def descendants(pid):
    found = [pid]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid:
            found += descendants(int(entry))
    return found


def run_counts(pids):
    counts = {}
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            for tid in os.listdir(f"/proc/{pid}/task"):
                fields = Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()
                thread = Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip()
                counts[(pid, name, tid, thread)] = int(fields[2])
        except OSError:
            continue
    return counts


def measure(label, command, title, seconds):
    profile = tempfile.mkdtemp(prefix="parlevo-idle-")
    env = dict(os.environ, XDG_DATA_HOME=f"{profile}/data", XDG_CACHE_HOME=f"{profile}/cache",
               XDG_CONFIG_HOME=f"{profile}/config")
    app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(150):
            if subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", f"^{title}$"],
                              capture_output=True).stdout.strip():
                break
            time.sleep(0.2)
        time.sleep(10)  # the page renders, registers its shortcuts, reads the keyring, readies what it keeps
        pids = descendants(app.pid)
        before = run_counts(pids)
        time.sleep(seconds)
        after = run_counts(pids)
    finally:
        app.terminate()
        app.wait()
        subprocess.run(["rm", "-rf", profile])
    lines = [f"{label}:"]
    per_process = {}
    for key, count in after.items():
        per_process.setdefault(key[1], 0)
        per_process[key[1]] += count - before.get(key, 0)
    for name, count in sorted(per_process.items()):
        lines.append(f"  {name:20s} {count:6d}  ({count / seconds:.2f}/s)")
        for key in sorted(k for k in after if k[1] == name and after[k] != before.get(k, 0)):
            lines.append(f"      thread {key[3]:16s} {after[key] - before.get(key, 0):6d}")
    total = sum(per_process.values())
    lines.append(f"  {'all':20s} {total:6d}  ({total / seconds:.2f}/s)")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--binary", type=Path, default=REPO / "build" / "parlevo")
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        helpers = Path(args.inside)
        report = [f"Idle wake-ups over {args.seconds} s, main window open and nothing happening "
                  "(times each thread was put on a CPU):",
                  measure("parlevo", [str(args.binary)], "Parlevo", args.seconds),
                  measure("floor", [str(helpers / "floor")], "Parlevo floor", args.seconds)]
        (helpers / "report.txt").write_text("\n".join(report) + "\n")
        return 0
    with tempfile.TemporaryDirectory(prefix="parlevo-idle-") as helpers:
        startup.build_helpers(helpers)
        code = subprocess.call([str(REPO / "tests" / "session.sh"), sys.executable, __file__, "--inside", helpers,
                                "--seconds", str(args.seconds), "--binary", str(args.binary.resolve())],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if code != 0:
            sys.exit("idle_wakeups: the run failed")
        report = (Path(helpers) / "report.txt").read_text()
    results = BENCH / "results"
    results.mkdir(exist_ok=True)
    out = results / f"idle-{datetime.now().strftime('%Y%m%d-%H%M%S')}.txt"
    out.write_text(report)
    print(report, end="")
    print(f"(written to {out.relative_to(REPO)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
