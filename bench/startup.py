#!/usr/bin/env python3
"""Start-up benchmark: Parlevo against the floor, a bare GTK window with one
WebKitWebView showing a tiny page (bench/floor.c). Run by hand; not a test.

    python3 bench/startup.py [--runs 5] [--settle 3.0] [--background 10] [--binary build/parlevo] [--no-accel-floor]

Needs the built host (cmake --build build --target parlevo), a C compiler and
the GTK/WebKitGTK/X11 development packages the project already installs.
Numbers swing with whatever else the machine is doing: run it on a quiet one.

What it does:
  * builds bench/floor.c and bench/first_render.c into a temporary directory
    and benches a copy of the host binary (the build tree may change meanwhile);
  * inside tests/session.sh (Xvfb + openbox + D-Bus), runs the programs
    interleaved, RUNS rounds of: parlevo, floor, floor with accelerated
    compositing ("floor-accel"); each run gets a fresh XDG data/cache/config
    home (a cold profile; the page cache stays warm);
  * first render: first_render forks the program, notes when its window is on
    screen, then grabs the window's pixels every 5 ms until the page shows
    (many distinct colours); times counted from just before fork;
  * memory: SETTLE seconds after first render (by default once Parlevo's main
    window has loaded the spare floating window it keeps ready, which it
    starts 1 s after it is up), PSS and anonymous memory from
    /proc/PID/smaps_rollup, summed over the program and every process below it
    (WebKitWebProcess, WebKitNetworkProcess, ...);
  * in the background: then Parlevo's main window is closed as the user closes
    it (Ctrl+W), and BACKGROUND seconds later its memory is read again: what
    Parlevo holds while it only waits for the capture shortcut;
  * prints medians, each program's ratio to the floor, the first run next to
    the others, the host binary's size (as built and stripped) and the view
    bundle's Brotli-compressed size, and writes all of it plus the raw runs to
    bench/results/startup-<time>.txt (the programs' own output goes to a .log
    beside it).
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BENCH = REPO / "bench"
MIB = 1024 * 1024


def sh_out(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.strip()


def build_helpers(out_dir):
    cc = os.environ.get("CC", "cc")
    flags = ["-O2", "-Wall", "-Wextra"]
    subprocess.run([cc, *flags, "-o", f"{out_dir}/floor", str(BENCH / "floor.c"),
                    *sh_out("pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1").split()], check=True)
    subprocess.run([cc, *flags, "-o", f"{out_dir}/first_render", str(BENCH / "first_render.c"),
                    *sh_out("pkg-config", "--cflags", "--libs", "x11", "xext").split()], check=True)


# --- inside the session ------------------------------------------------------------

def process_table():
    """pid -> (ppid, name) for every process now alive."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The name sits in parentheses and may itself hold spaces or parentheses.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        try:
            argv0 = Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")[0].decode()
            name = os.path.basename(argv0) or name  # comm is cut to 15 characters
        except (OSError, UnicodeDecodeError):
            pass
        table[int(entry)] = (ppid, name)
    return table


def process_tree(root):
    table = process_table()
    tree, queue = [], [root]
    while queue:
        pid = queue.pop()
        if pid in table:
            tree.append((pid, table[pid][1]))
            queue.extend(child for child, (ppid, _) in table.items() if ppid == pid)
    return tree


def memory_kib(pid):
    """(PSS, anonymous) of one process. PSS splits each page among all its users, so
    it drops while other programs map the same libraries; anonymous memory (heaps,
    JS engine) is the program's own and does not."""
    fields = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            key, _, rest = line.partition(":")
            if key in ("Pss", "Anonymous"):
                fields[key] = int(rest.split()[0])
    except OSError:
        pass
    return fields.get("Pss", 0), fields.get("Anonymous", 0)


def tree_memory(pid, result, prefix=""):
    """Sums PSS and anonymous memory over `pid` and its descendants into `result`."""
    tree = process_tree(pid)
    processes, anon = {}, 0
    for member, name in tree:
        pss, own = memory_kib(member)
        processes[name] = processes.get(name, 0) + pss
        anon += own
    result[f"{prefix}processes"] = processes
    result[f"{prefix}pss_kib"] = sum(processes.values())
    result[f"{prefix}anon_kib"] = anon
    return tree


def close_main_window(title):
    """Ctrl+W in the main window, as the user closes it to the background."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        return False
    subprocess.run(["xdotool", "windowactivate", "--sync", found[0], "key", "--clearmodifiers", "ctrl+w"], check=False)
    return True


def one_run(label, command, title, helpers, scratch, settle, log, background=None):
    profile = Path(tempfile.mkdtemp(prefix=f"{label}-", dir=scratch))
    env = dict(os.environ)
    for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        env[variable] = str(profile / variable.lower())
        os.makedirs(env[variable])
    probe = subprocess.Popen([f"{helpers}/first_render", "--title", title, "--", *command],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env, text=True)
    result = {"label": label, "mapped_ms": None, "render_ms": None, "pss_kib": None, "anon_kib": None, "processes": {},
              "bg_pss_kib": None, "bg_anon_kib": None, "bg_processes": {}}
    tree = []
    try:
        pid = int(probe.stdout.readline().split()[1])
        for line in probe.stdout:
            key, value = line.split()
            result[key] = float(value)
            if key == "render_ms":
                break
        if result["render_ms"] is not None:
            time.sleep(settle)
            tree = tree_memory(pid, result)
            if background is not None and close_main_window(title):
                time.sleep(background)
                tree += tree_memory(pid, result, "bg_")
    finally:
        probe.stdin.close()  # first_render ends the program now
        probe.wait()
        # WebKit's helpers leave once the host is gone; make sure before the next run.
        deadline = time.monotonic() + 5
        leftovers = [pid for pid, _ in tree]
        while leftovers and time.monotonic() < deadline:
            time.sleep(0.05)
            leftovers = [pid for pid in leftovers if os.path.exists(f"/proc/{pid}")]
        for pid in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(profile, ignore_errors=True)
    return result


def measure(args):
    variants = [("parlevo", [str(args.binary)], "Parlevo"),
                ("floor", [f"{args.helpers}/floor", "--accel", "never"], "Parlevo floor")]
    if not args.no_accel_floor:
        variants.append(("floor-accel", [f"{args.helpers}/floor", "--accel", "always"], "Parlevo floor"))
    runs = []
    with tempfile.TemporaryDirectory(prefix="parlevo-bench-") as scratch, open(args.log, "a") as log:
        for round_ in range(1, args.runs + 1):
            for label, command, title in variants:
                background = args.background if label == "parlevo" else None
                result = one_run(label, command, title, args.helpers, scratch, args.settle, log, background)
                result["round"] = round_
                runs.append(result)
                print(f"  round {round_} {label:12} window {fmt(result['mapped_ms'], '{:.0f} ms')}"
                      f"  first render {fmt(result['render_ms'], '{:.0f} ms')}"
                      f"  PSS {fmt(result['pss_kib'] and result['pss_kib'] / 1024, '{:.1f} MiB')}"
                      f"  anon {fmt(result['anon_kib'] and result['anon_kib'] / 1024, '{:.1f} MiB')}"
                      f"  in the background {fmt(result['bg_pss_kib'] and result['bg_pss_kib'] / 1024, '{:.1f} MiB')}",
                      file=sys.stderr, flush=True)
    Path(args.samples).write_text(json.dumps(runs))


# --- outside the session -----------------------------------------------------------

def fmt(value, pattern):
    return "failed" if value is None else pattern.format(value)


def bundle_sizes(binary, generated):
    """(name, raw bytes or None, compressed bytes) for each view asset compiled into the host.

    Compressed sizes come from the binary's own symbols, as the generated source
    may already be newer than the binary; names and raw sizes come from that
    source only while it still matches.
    """
    packed = {}
    for line in sh_out("nm", "-S", "-C", str(binary)).splitlines():
        fields = line.split(maxsplit=3)
        if len(fields) == 4 and fields[3].startswith("parlevo::context::(anonymous namespace)::kAsset") \
                and fields[3][-1].isdigit():
            packed[fields[3].rsplit("::", 1)[1]] = int(fields[1], 16)
    arrays, table, name, count = {}, [], None, 0
    for line in (generated.read_text().splitlines() if generated.exists() else []):
        stripped = line.strip()
        if name is None and stripped.startswith("alignas(16) const unsigned char kAsset"):
            name, count = stripped.split("unsigned char ")[1].split("[")[0], 0
        elif name is not None:
            if stripped == "};":
                arrays[name], name = count, None
            else:
                count += stripped.count(",")
        elif stripped.startswith('{"/'):
            # {"/index.html", "text/html", 453, {kAsset3, sizeof(kAsset3)}},
            parts = [p.strip() for p in stripped.strip("{},").split(",")]
            table.append((parts[0].strip('"'), int(parts[2]), parts[3].lstrip("{")))
    if arrays == packed or (not packed and arrays):
        # A stripped binary names no symbols: the generated source it was built from tells.
        return [(path, raw, arrays[array]) for path, raw, array in table]
    return [(array, None, size) for array, size in sorted(packed.items())]


def summarise(runs, args):
    lines = []
    say = lines.append
    labels = list(dict.fromkeys(r["label"] for r in runs))

    def values(label, key, skip_first=False):
        chosen = [r for r in runs if r["label"] == label][1 if skip_first else 0:]
        return [r[key] for r in chosen if r[key] is not None]

    def median(items):
        return statistics.median(items) if items else None

    medians = {label: (median(values(label, "mapped_ms")), median(values(label, "render_ms")), median(values(label, "pss_kib")),
                       median(values(label, "anon_kib"))) for label in labels}
    _, floor_ms, floor_kib, floor_anon = medians["floor"]
    say(f"Start-up, median of {args.runs} interleaved runs (fresh XDG profile each, memory {args.settle:g} s after first render):")
    say(f"  {'':12} {'window':>8} {'first render':>13} {'ratio':>6} {'PSS total':>11} {'ratio':>6} {'anon total':>11} {'ratio':>6}"
        "  failed")
    for label in labels:
        mapped, ms, kib, anon = medians[label]
        failed = sum(1 for r in runs if r["label"] == label and r["render_ms"] is None)
        say(f"  {label:12} {fmt(mapped, '{:.0f} ms'):>8} {fmt(ms, '{:.0f} ms'):>13} {fmt(ms and floor_ms and ms / floor_ms, '{:.2f}x'):>6}"
            f" {fmt(kib and kib / 1024, '{:.1f} MiB'):>11} {fmt(kib and floor_kib and kib / floor_kib, '{:.2f}x'):>6}"
            f" {fmt(anon and anon / 1024, '{:.1f} MiB'):>11} {fmt(anon and floor_anon and anon / floor_anon, '{:.2f}x'):>6}"
            f"  {failed}")
    say("  window: exec to the window on screen; first render: exec to the page painted in it.")
    say("  ratio: to 'floor', the bare web view with Parlevo's acceleration policy (never);")
    say("  'floor-accel' is the same floor with accelerated compositing always on.")
    say("  Memory is summed over the program and all processes below it. PSS moves with whatever else")
    say("  maps the same libraries at that moment; anon (heaps, JS engine) is the program's own.")
    background = median(values("parlevo", "bg_pss_kib"))
    background_anon = median(values("parlevo", "bg_anon_kib"))
    say(f"  parlevo with its main window closed to the background, {args.background:g} s after:"
        f" PSS {fmt(background and background / 1024, '{:.1f} MiB')}"
        f" ({fmt(background and floor_kib and background / floor_kib, '{:.2f}x')} the floor),"
        f" anon {fmt(background_anon and background_anon / 1024, '{:.1f} MiB')}"
        f" ({fmt(background_anon and floor_anon and background_anon / floor_anon, '{:.2f}x')})")
    say("")
    say("First run against the median of the others (first render; PSS):")
    for label in labels:
        first = next(r for r in runs if r["label"] == label)
        say(f"  {label:12} {fmt(first['render_ms'], '{:.0f} ms')} vs "
            f"{fmt(median(values(label, 'render_ms', True)), '{:.0f} ms')};  "
            f"{fmt(first['pss_kib'] and first['pss_kib'] / 1024, '{:.1f} MiB')} vs "
            f"{fmt(median(values(label, 'pss_kib', True)) and median(values(label, 'pss_kib', True)) / 1024, '{:.1f} MiB')}")
    say("")
    say("PSS by process, median (MiB):")
    for label in labels:
        measured = [r for r in runs if r["label"] == label and r["processes"]]
        names = sorted({n for r in measured for n in r["processes"]})
        say(f"  {label:12} " + ", ".join(
            f"{n} {statistics.median([r['processes'].get(n, 0) for r in measured]) / 1024:.1f}" for n in names))
    in_background = [r for r in runs if r["label"] == "parlevo" and r["bg_processes"]]
    names = sorted({n for r in in_background for n in r["bg_processes"]})
    say(f"  {'background':12} " + ", ".join(
        f"{n} {statistics.median([r['bg_processes'].get(n, 0) for r in in_background]) / 1024:.1f}" for n in names))
    say("")

    binary = args.snapshot
    size = binary.stat().st_size
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["strip", "-o", f"{tmp}/stripped", str(binary)], check=True)
        stripped = Path(f"{tmp}/stripped").stat().st_size
    say(f"Host binary {binary.name}: {size} bytes ({size / MIB:.2f} MiB); stripped {stripped} bytes ({stripped / MIB:.2f} MiB)")
    assets = bundle_sizes(binary, args.binary.parent / "generated" / "view_assets.cpp")
    packed = sum(a[2] for a in assets)
    say(f"View bundle, Brotli-compressed as compiled in: {packed} bytes ({packed / 1024:.1f} KiB) in {len(assets)} assets")
    if any(raw is None for _, raw, _ in assets):
        say("  (build/generated/view_assets.cpp no longer matches the binary: no names or raw sizes)")
    for path, raw, packed_size in assets:
        say(f"  {path:34} {packed_size:>9}" + (f"  (raw {raw})" if raw is not None else ""))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after first render before reading memory")
    parser.add_argument("--background", type=float, default=10.0,
                        help="seconds after closing the main window before reading memory again")
    parser.add_argument("--binary", type=Path, default=REPO / "build" / "parlevo")
    parser.add_argument("--no-accel-floor", action="store_true", help="skip the floor with accelerated compositing")
    parser.add_argument("--measure", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--helpers", help=argparse.SUPPRESS)
    parser.add_argument("--samples", help=argparse.SUPPRESS)
    parser.add_argument("--log", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.binary = args.binary.resolve()

    if args.measure:
        measure(args)
        return 0
    if not args.binary.exists():
        sys.exit(f"{args.binary} is missing: cmake --build build --target parlevo")

    results = BENCH / "results"
    results.mkdir(exist_ok=True)
    stamp = datetime.now().strftime("%Y%m%d-%H%M%S")
    log = results / f"startup-{stamp}.log"
    load_before = Path("/proc/loadavg").read_text().split()[0]
    with tempfile.TemporaryDirectory(prefix="parlevo-bench-") as helpers:
        build_helpers(helpers)
        # Bench a copy: the build tree may be rebuilt while this runs.
        args.snapshot = Path(helpers) / args.binary.name
        shutil.copy2(args.binary, args.snapshot)
        samples = f"{helpers}/samples.json"
        command = [sys.executable, __file__, "--measure", "--helpers", helpers, "--samples", samples,
                   "--log", str(log), "--runs", str(args.runs), "--settle", str(args.settle),
                   "--background", str(args.background),
                   "--binary", str(args.snapshot)]
        if args.no_accel_floor:
            command.append("--no-accel-floor")
        with open(log, "a") as session_output:  # the desktop services' chatter
            subprocess.run([str(REPO / "tests" / "session.sh"), *command], check=True, stdout=session_output)
        runs = json.loads(Path(samples).read_text())
        report = summarise(runs, args)

    header = [f"Parlevo start-up benchmark, {datetime.now().isoformat(timespec='seconds')}",
              f"commit {sh_out('git', '-C', str(REPO), 'rev-parse', '--short', 'HEAD')} (work tree may hold local changes)",
              f"WebKitGTK {sh_out('pkg-config', '--modversion', 'webkit2gtk-4.1')}, "
              f"GTK {sh_out('pkg-config', '--modversion', 'gtk+-3.0')}, {os.cpu_count()} CPUs, Xvfb 1920x1080x24",
              f"load average before {load_before}, after {Path('/proc/loadavg').read_text().split()[0]}",
              ""]
    print("\n".join(header) + report)
    out = results / f"startup-{stamp}.txt"
    out.write_text("\n".join(header) + report + "\n\nRuns:\n" + "\n".join(json.dumps(r) for r in runs) + "\n")
    print(f"\nWritten to {out.relative_to(REPO)} (programs' own output in {log.relative_to(REPO)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
