#!/usr/bin/env python3
"""Idle wake-ups: with the main window open and nothing happening, how often do
Parlevo's threads (host, web and network processes) wake up? Run by hand; not a
test.

    python3 bench/idle_wakeups.py [--seconds 60] [--binary build/parlevo]

Inside tests/session.sh it starts the binary with a fresh profile, waits for its
main window and for the page to settle, then reads every thread's run count
(the third field of /proc/PID/task/TID/schedstat: times it was put on a CPU)
at the start and the end of the sample, and prints the wake-ups per second of
each process and in all. Threads that start or end during the sample count
from zero or until they went.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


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


def measure(binary, seconds):
    profile = tempfile.mkdtemp(prefix="parlevo-idle-")
    env = dict(os.environ, XDG_DATA_HOME=f"{profile}/data", XDG_CACHE_HOME=f"{profile}/cache",
               XDG_CONFIG_HOME=f"{profile}/config")
    app = subprocess.Popen([str(binary)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(150):
            if subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "^Parlevo$"],
                              capture_output=True).stdout.strip():
                break
            time.sleep(0.2)
        time.sleep(10)  # the page renders, registers its shortcuts and reads the keyring
        pids = descendants(app.pid)
        before = run_counts(pids)
        time.sleep(seconds)
        after = run_counts(pids)
    finally:
        app.terminate()
        app.wait()
        subprocess.run(["rm", "-rf", profile])
    per_process = {}
    for key, count in after.items():
        per_process.setdefault(key[1], 0)
        per_process[key[1]] += count - before.get(key, 0)
    total = sum(per_process.values())
    print(f"Idle wake-ups over {seconds} s with the main window open:")
    for name, count in sorted(per_process.items()):
        print(f"  {name:20s} {count:6d}  ({count / seconds:.2f}/s)")
        for key in sorted(k for k in after if k[1] == name and after[k] != before.get(k, 0)):
            print(f"      thread {key[3]:16s} {after[key] - before.get(key, 0):6d}")
    print(f"  {'all':20s} {total:6d}  ({total / seconds:.2f}/s)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--binary", type=Path, default=REPO / "build" / "parlevo")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inside:
        return subprocess.call([str(REPO / "tests" / "session.sh"), sys.executable, __file__, "--inside",
                                "--seconds", str(args.seconds), "--binary", str(args.binary.resolve())])
    measure(args.binary, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
