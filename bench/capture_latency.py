#!/usr/bin/env python3
"""Capture latency: from the Ctrl+Shift+G press to the floating window showing
the captured text, measured from outside the shipped binary. Run by hand; not
a test.

    python3 bench/capture_latency.py [--rounds 10] [--binary build/parlevo] [--settle-ms 300] [--pause-ms 3000] [--background]

Needs the built host and selection fixture (cmake --build build), a C compiler
and the X11 development packages the project already installs. Numbers swing
with whatever else the machine is doing: run it on a quiet one.

What it does, inside tests/session.sh (Xvfb + openbox + D-Bus + keyring):
  * stores a placeholder API key (no provider is called), starts a copy of the
    binary through bench/first_render.c and waits until its main window has
    painted, then starts the GTK selection fixture holding a multi-line text,
    all of it selected; with --background, the main window is first closed as
    the user closes it (Ctrl+W) and the rounds start once it is gone and the
    app had PAUSE ms to ready its floating window: Parlevo as it mostly runs;
  * bench/capture_probe.c then runs one warm-up press (not counted: the main
    view binds the shortcut a moment after it shows, so it presses again until
    a window appears) and ROUNDS measured rounds of: focus the fixture, take a
    CLOCK_MONOTONIC timestamp, send Ctrl+Shift+G through XTest, find the new
    "Parlevo" window of the app's process, grab its pixels every 5 ms until
    they hold a rendered page (24+ distinct colours) and have not changed for
    SETTLE ms; the time is that of the first grab showing those final pixels.
    Escape then closes the window, and the next round starts PAUSE ms after it
    is gone (a person's next capture comes seconds later; the app readies the
    next floating window in that time);
  * prints every round, the median, min and max, and writes them with the raw
    rounds to bench/results/capture-<time>.txt, the last round's final frame to
    capture-<time>.png (check that it shows the text) and the programs' own
    output to capture-<time>.log.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BENCH = REPO / "bench"
FIXTURE = Path("tests") / "fixtures" / "selection-fixture" / "selection-fixture"  # in the binary's build tree
SELECTED = ("Their going to the meeting tomorow, but they has not read\n"
            "the report yet.\n"
            "  Could you check it before friday and send it to me?\n"
            "Thanks — Ana")
MEASURED = "press of Ctrl+Shift+G (XTest) -> the new floating window's content painted and settled"


def sh_out(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.strip()


def build_helpers(out_dir):
    cc = os.environ.get("CC", "cc")
    for name, libs in (("first_render", "x11 xext"), ("capture_probe", "x11 xext xtst")):
        subprocess.run([cc, "-O2", "-Wall", "-Wextra", "-o", f"{out_dir}/{name}", str(BENCH / f"{name}.c"),
                        *sh_out("pkg-config", "--cflags", "--libs", *libs.split()).split()], check=True)


def wait_for(probe, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    sys.exit(f"capture_latency: timed out waiting for {what}")


# --- inside the session ------------------------------------------------------------

def close_main_window():
    """Ctrl+W in the main window, as the user closes it to the background."""
    search = ["xdotool", "search", "--onlyvisible", "--name", "^Parlevo$"]
    found = wait_for(lambda: subprocess.run(search, capture_output=True, text=True).stdout.split(), "the main window")
    subprocess.run(["xdotool", "windowactivate", "--sync", found[0], "key", "--clearmodifiers", "ctrl+w"], check=True)
    wait_for(lambda: not subprocess.run(search, capture_output=True, text=True).stdout.split(), "the main window to close")


def measure(args):
    subprocess.run(["secret-tool", "store", "--label=Parlevo API key", "service", "com.brinvale.parlevo",
                    "account", "api-key"], input="sk-bench-placeholder", text=True, check=True)
    scratch = Path(args.helpers)
    log = open(args.log, "a")
    app = subprocess.Popen([f"{scratch}/first_render", "--title", "Parlevo", "--", str(args.binary)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
    fixture = None
    try:
        app_pid = int(app.stdout.readline().split()[1])
        for line in app.stdout:
            if line.startswith("render_ms"):
                break
        else:
            sys.exit("capture_latency: the main window never painted")
        if args.background:
            close_main_window()
            time.sleep(args.pause_ms / 1000)
        (scratch / "text.txt").write_text(SELECTED)
        keys = scratch / "keys.log"
        keys.write_text("")
        fixture = subprocess.Popen([str(args.fixture), "--log", str(keys), "--text-file", str(scratch / "text.txt"),
                                    "--select", "all", "--title", "Fixture"], stdout=log, stderr=log)
        ready = wait_for(lambda: next((l for l in keys.read_text().splitlines() if l.startswith("ready ")), None),
                         "the fixture's window")
        probe = subprocess.run([f"{scratch}/capture_probe", "--pid", str(app_pid), "--focus", ready.split()[1],
                                "--rounds", str(args.rounds), "--warm-up", "--settle-ms", str(args.settle_ms),
                                "--pause-ms", str(args.pause_ms),
                                "--dump", str(scratch / "frame.ppm")], stdout=subprocess.PIPE, stderr=log, text=True)
        Path(args.samples).write_text(probe.stdout)
        if probe.returncode != 0:
            sys.exit(f"capture_latency: the probe failed (see {args.log})")
    finally:
        if fixture:
            fixture.terminate()
            fixture.wait()
        app.stdin.close()  # first_render ends the app now
        app.wait()


# --- outside the session -----------------------------------------------------------

def summarise(rounds, args):
    painted = [r["painted_ms"] for r in rounds if r["round"] > 0]
    warm = next(r for r in rounds if r["round"] == 0)
    frames = {r["frame"] for r in rounds}
    lines = [f"Measured: {MEASURED}.",
             f"  painted = the first pixel grab (one every 5 ms) showing the window's final content, which it",
             f"  then kept unchanged for {args.settle_ms} ms; window = the window on screen (mapped, not yet painted).",
             f"  Escape closes the window between rounds; the next press comes {args.pause_ms} ms after it is gone.",
             "",
             f"  {'round':>5} {'window':>9} {'painted':>9}"]
    for r in rounds:
        label = "warm" if r["round"] == 0 else str(r["round"])
        presses = "1 press" if r["presses"] == 1 else f"{r['presses']} presses"
        note = f"  ({presses}; not counted)" if r["round"] == 0 else ""
        lines.append(f"  {label:>5} {r['window_ms']:>6.0f} ms {r['painted_ms']:>6.0f} ms{note}")
    lines += ["",
              f"Press -> floating window painted, {len(painted)} rounds: median {statistics.median(painted):.0f} ms, "
              f"min {min(painted):.0f} ms, max {max(painted):.0f} ms",
              f"  (window on screen: median {statistics.median(r['window_ms'] for r in rounds if r['round'] > 0):.0f} ms;"
              f" warm-up press {warm['painted_ms']:.0f} ms)",
              "  final frame identical in every round" if len(frames) == 1
              else f"  final frames differ between rounds ({len(frames)} distinct): look at the saved frame"]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--settle-ms", type=int, default=300, help="how long the pixels must stay unchanged")
    parser.add_argument("--pause-ms", type=int, default=3000, help="between a window gone and the next press")
    parser.add_argument("--binary", type=Path, default=REPO / "build" / "parlevo")
    parser.add_argument("--background", action="store_true", help="close the main window before the rounds")
    parser.add_argument("--measure", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--helpers", help=argparse.SUPPRESS)
    parser.add_argument("--fixture", type=Path, help=argparse.SUPPRESS)
    parser.add_argument("--samples", help=argparse.SUPPRESS)
    parser.add_argument("--log", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.binary = args.binary.resolve()

    if args.measure:
        measure(args)
        return 0
    args.fixture = args.fixture or args.binary.parent / FIXTURE
    for needed in (args.binary, args.fixture):
        if not needed.exists():
            sys.exit(f"{needed} is missing: cmake --build build")

    results = BENCH / "results"
    results.mkdir(exist_ok=True)
    stamp = datetime.now().strftime("%Y%m%d-%H%M%S")
    log = results / f"capture-{stamp}.log"
    load_before = Path("/proc/loadavg").read_text().split()[0]
    with tempfile.TemporaryDirectory(prefix="parlevo-bench-") as helpers:
        build_helpers(helpers)
        # Bench a copy: the build tree may be rebuilt while this runs.
        snapshot = Path(helpers) / args.binary.name
        shutil.copy2(args.binary, snapshot)
        samples = Path(helpers) / "samples.txt"
        with open(log, "a") as session_output:  # the desktop services' chatter
            session = subprocess.run([str(REPO / "tests" / "session.sh"), sys.executable, __file__, "--measure",
                                      "--helpers", helpers, "--samples", str(samples), "--log", str(log),
                                      "--rounds", str(args.rounds), "--settle-ms", str(args.settle_ms),
                                      "--pause-ms", str(args.pause_ms), *(["--background"] if args.background else []),
                                      "--binary", str(snapshot), "--fixture", str(args.fixture)], stdout=session_output, stderr=session_output)
        if session.returncode != 0:
            tail = "\n".join(log.read_text(errors="replace").splitlines()[-15:])
            sys.exit(f"{tail}\ncapture_latency: the run failed; its output is in {log.relative_to(REPO)}")
        raw = samples.read_text()
        frame = Path(helpers) / "frame.ppm"
        picture = results / f"capture-{stamp}.png"
        if frame.exists() and shutil.which("convert"):
            subprocess.run(["convert", str(frame), str(picture)], check=True)
    rounds = []
    for line in raw.splitlines():
        fields = line.split()
        record = dict(zip(fields[0::2], fields[1::2]))
        rounds.append({"round": int(record["round"]), "presses": int(record["presses"]),
                       "window_ms": float(record["window_ms"]), "painted_ms": float(record["painted_ms"]),
                       "frame": record["frame"]})

    header = [f"Parlevo capture latency, {datetime.now().isoformat(timespec='seconds')}",
              f"commit {sh_out('git', '-C', str(REPO), 'rev-parse', '--short', 'HEAD')} (work tree may hold local changes), "
              f"binary {args.binary.relative_to(REPO) if args.binary.is_relative_to(REPO) else args.binary}",
              f"WebKitGTK {sh_out('pkg-config', '--modversion', 'webkit2gtk-4.1')}, {os.cpu_count()} CPUs, "
              f"Xvfb 1920x1080x24, load average before {load_before}, "
              f"after {Path('/proc/loadavg').read_text().split()[0]}",
              f"Selected text ({len(SELECTED.splitlines())} lines): {SELECTED!r}",
              "Main window closed to the background before the rounds" if args.background else "Main window open",
              ""]
    report = "\n".join(header) + summarise(rounds, args)
    print(report)
    out = results / f"capture-{stamp}.txt"
    out.write_text(report + "\n\nRaw rounds (ms from the press):\n" + raw)
    print(f"\nWritten to {out.relative_to(REPO)}"
          + (f", final frame {picture.relative_to(REPO)}" if picture.exists() else "")
          + f" (programs' output in {log.relative_to(REPO)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
