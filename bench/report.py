#!/usr/bin/env python3
"""Every benchmark in one run, one report: start-up and memory against the bare
web view (startup.py), press-to-window latency of the capture shortcut
(capture_latency.py), idle wake-ups next to the bare web view (idle_wakeups.py),
and the shipped binary's size. Run by hand on a quiet machine; not a test.

    python3 bench/report.py [--binary build/parlevo] [--runs 5] [--rounds 10] [--seconds 60]

Each benchmark writes its own files to bench/results/ as well; this writes
their summaries together to bench/results/report-<time>.txt.
"""
import argparse
import subprocess
import sys
from datetime import datetime
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BENCH = REPO / "bench"


def run(*command):
    done = subprocess.run([sys.executable, *map(str, command)], capture_output=True, text=True)
    if done.returncode != 0:
        return f"FAILED ({' '.join(map(str, command))}):\n{done.stdout}{done.stderr}"
    return done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", type=Path, default=REPO / "build" / "parlevo")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    binary = args.binary.resolve()
    commit = subprocess.run(["git", "-C", str(REPO), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    sections = [
        f"Parlevo benchmarks, {datetime.now().isoformat(timespec='seconds')}, commit {commit}, binary {binary}",
        "", "== Start-up and memory ==", run(BENCH / "startup.py", "--runs", args.runs, "--binary", binary),
        "== Capture shortcut ==", run(BENCH / "capture_latency.py", "--rounds", args.rounds, "--binary", binary),
        "== Idle ==", run(BENCH / "idle_wakeups.py", "--seconds", args.seconds, "--binary", binary),
    ]
    report = "\n".join(sections)
    results = BENCH / "results"
    results.mkdir(exist_ok=True)
    out = results / f"report-{datetime.now().strftime('%Y%m%d-%H%M%S')}.txt"
    out.write_text(report)
    print(report)
    print(f"(written to {out.relative_to(REPO)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
