#!/usr/bin/env python3
"""Idle wake-ups: with the main window open and nothing happening, how often do
Parlevo's threads (host, web and network processes) wake up, next to the floor
(bench/floor.c, a bare GTK window with one web view)? Run by hand; not a test.

    python3 bench/idle_wakeups.py [--seconds 60] [--settle 45] [--slice 10]
                                  [--binary build/parlevo] [--env NAME=VALUE ...]

Inside tests/session.sh it starts each program with a fresh profile, waits for
its window and lets it settle: the page renders, registers its shortcuts, reads
the keyring and readies the floating window it keeps; the JavaScript heap's
collections die down some 15 s after start, and some 30 s after start WebKit
stops each web view's frame clock thread (VBlankMonitor), once. Then it reads
every thread's voluntary context switches (/proc/PID/task/TID/status) every
SLICE seconds over the sample: a thread that sleeps in poll() until an event or
a timer comes switches once per wake-up. (The run count in schedstat counts
preemptions too, which on a busy machine turn one long wake-up, such as
WebKit's read of a big process's smaps, into many.)

The report gives, per process (host, web, network) and per thread name, the
wake-ups over the whole sample and per slice (a steady count per slice is a
timer; counts that fall slice by slice are start-up still settling), then a
table of Parlevo against the floor. What the floor shows too is WebKit's or
GTK's own: the UI process's memory-pressure monitor reads /proc/meminfo every
1-5 s, depending on how full the machine's memory is (off with
WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1), and the web process reads its own
/proc/self/smaps every 30 s. What only Parlevo shows is Parlevo's. --env sets a
variable for both programs, to try WebKit's switches.

Not sampled here: a caret in a focused window. WebKit then draws frames
continuously (some 130 wake-ups a second over the UI and web processes, the
same in the floor with a focused textarea, blinking or not); it stops once
another window is active. Writes the report to bench/results/idle-<time>.txt.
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

# comm is cut to 15 characters; these are the names the report prints.
ROLES = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}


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


def run_counts(root, pids):
    """(role, thread, tid) -> voluntary context switches, for every thread of the given processes."""
    counts = {}
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            role = "host" if pid == root else ROLES.get(name, name)
            for tid in os.listdir(f"/proc/{pid}/task"):
                status = Path(f"/proc/{pid}/task/{tid}/status").read_text()
                switches = status.split("\nvoluntary_ctxt_switches:", 1)[1].split()[0]
                thread = Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip()
                # The host's main thread carries the program's own name; other threads may too.
                thread = "(main)" if int(tid) == pid else thread
                counts[(role, thread, tid)] = int(switches)
        except OSError:
            continue
    return counts


def sample(root, seconds, slice_seconds):
    """{(role, thread): [wake-ups per slice]} over the sample; threads of one name are summed."""
    pids = descendants(root)
    slices = max(1, round(seconds / slice_seconds))
    series = {}
    previous = run_counts(root, pids)
    start = time.monotonic()
    for index in range(slices):
        time.sleep(max(0.0, start + (index + 1) * slice_seconds - time.monotonic()))
        current = run_counts(root, pids)
        for key, count in current.items():
            # A thread born during the slice counts from zero.
            delta = count - previous.get(key, 0)
            if delta:
                series.setdefault(key[:2], [0] * slices)[index] += delta
        previous = current
    return series


def measure(command, title, seconds, settle, slice_seconds, extra_env):
    profile = tempfile.mkdtemp(prefix="parlevo-idle-")
    env = dict(os.environ, XDG_DATA_HOME=f"{profile}/data", XDG_CACHE_HOME=f"{profile}/cache",
               XDG_CONFIG_HOME=f"{profile}/config", **extra_env)
    app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(150):
            if subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", f"^{title}$"],
                              capture_output=True).stdout.strip():
                break
            time.sleep(0.2)
        else:
            raise RuntimeError(f"{title}: no window")
        time.sleep(settle)
        return sample(app.pid, seconds, slice_seconds)
    finally:
        app.terminate()
        app.wait()
        subprocess.run(["rm", "-rf", profile])


def role_order(role):
    return (["host", "web", "network"] + [role]).index(role)


def describe(label, series, seconds):
    lines = [f"{label}:"]
    roles = sorted({role for role, _ in series}, key=lambda r: (role_order(r), r))
    for role in roles:
        threads = {thread: counts for (r, thread), counts in series.items() if r == role}
        total = sum(map(sum, threads.values()))
        lines.append(f"  {role:26s} {total:6d}  ({total / seconds:.2f}/s)")
        for thread, counts in sorted(threads.items(), key=lambda item: -sum(item[1])):
            lines.append(f"      {thread:22s} {sum(counts):6d}  per slice {' '.join(f'{c:3d}' for c in counts)}")
    total = sum(map(sum, series.values()))
    lines.append(f"  {'all':26s} {total:6d}  ({total / seconds:.2f}/s)")
    return "\n".join(lines)


def compare(ours, floor, seconds):
    """Per process and thread name: Parlevo, the floor, and what Parlevo adds."""
    lines = [f"{'process / thread':34s} {'parlevo':>8s} {'floor':>8s} {'added':>8s} {'added/s':>8s}"]
    roles = sorted({role for role, _ in [*ours, *floor]}, key=lambda r: (role_order(r), r))
    for role in roles:
        mine = {t: sum(c) for (r, t), c in ours.items() if r == role}
        base = {t: sum(c) for (r, t), c in floor.items() if r == role}
        added = sum(mine.values()) - sum(base.values())
        lines.append(f"{role:34s} {sum(mine.values()):8d} {sum(base.values()):8d} {added:8d} {added / seconds:8.2f}")
        for thread in sorted({*mine, *base}, key=lambda t: -max(mine.get(t, 0), base.get(t, 0))):
            a, b = mine.get(thread, 0), base.get(thread, 0)
            lines.append(f"  {thread:32s} {a:8d} {b:8d} {a - b:8d}")
    a, b = sum(map(sum, ours.values())), sum(map(sum, floor.values()))
    lines.append(f"{'all':34s} {a:8d} {b:8d} {a - b:8d} {(a - b) / seconds:8.2f}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--settle", type=int, default=45, help="seconds between the window and the sample")
    parser.add_argument("--slice", type=int, default=10, help="seconds per column of the per-slice counts")
    parser.add_argument("--binary", type=Path, default=REPO / "build" / "parlevo")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="set for both programs (repeatable)")
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    args = parser.parse_args()
    extra_env = dict(item.split("=", 1) for item in args.env)
    if args.inside:
        helpers = Path(args.inside)
        timing = (args.seconds, args.settle, args.slice, extra_env)
        ours = measure([str(args.binary)], "Parlevo", *timing)
        floor = measure([str(helpers / "floor")], "Parlevo floor", *timing)
        settings = f", with {' '.join(args.env)}" if args.env else ""
        report = [f"Idle wake-ups over {args.seconds} s after {args.settle} s of settling{settings}, main window "
                  f"open and nothing happening (voluntary context switches; slices of {args.slice} s):",
                  describe("parlevo", ours, args.seconds), describe("floor", floor, args.seconds),
                  "", "Parlevo against the floor:", compare(ours, floor, args.seconds)]
        (helpers / "report.txt").write_text("\n".join(report) + "\n")
        return 0
    with tempfile.TemporaryDirectory(prefix="parlevo-idle-") as helpers:
        startup.build_helpers(helpers)
        command = [str(REPO / "tests" / "session.sh"), sys.executable, __file__, "--inside", helpers,
                   "--seconds", str(args.seconds), "--settle", str(args.settle), "--slice", str(args.slice),
                   "--binary", str(args.binary.resolve())]
        for item in args.env:
            command += ["--env", item]
        code = subprocess.call(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
