#!/usr/bin/env python3
"""Where the time of a 64 KiB ASCII send goes, by perf: the sender's wall time split into
what it spent on the processor and what it spent waiting, each by the X call it was in
(focus, grab probe, server time, sync, key events ...), and the processor time of every
process on the machine over the same span (the X server, the target, the window manager).

    tests/e2e/display.sh run -- python3 bench/sendprofile.py --build build/bench --target xterm

Needs perf (Debian: linux-perf) and a build with debugging information (-g) for the names
of our own functions. Two perf sessions run at once: processor samples of the whole
machine, without call stacks (which process ran), and the sender alone with its call
stacks and its context switches (where it was when it went to sleep, and where its
processor samples fell). A wait lasts from the sender's switch out to its next switch in.
"""

import argparse
import bisect
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402

# What a call stack was doing: first by where it came from (the send layer's own checks,
# the end of a call), then by the first of the X library's public calls found walking it
# from its leaf, which says what was asked of the server.
CONTEXTS = [
    ("start-up and activation",
     re.compile(r"TargetActivation::ActivateTarget|X11Display::open|QCoreApplication::QCoreApplication|"
                r"_dl_start|_dl_init|X11WindowSystem::X11WindowSystem")),
    ("re-activation every fifth line (send layer)", re.compile(r"TargetActivation::Reactivate")),
    ("focus check (send layer, per line)", re.compile(r"X11WindowSystem::waitForFocus")),
    ("last mark of a call, the state read behind it", re.compile(r"Marks::end|readStateAtEnd")),
]
CALLS = [
    ("grab probe", re.compile(r"^(XGrabKeyboard|XUngrabKeyboard)$")),
    ("focus check", re.compile(r"^(XGetInputFocus|XQueryTree)$")),
    ("server time (marks)", re.compile(r"X11Display::Native::(askTime|takeTime)")),
    ("sync", re.compile(r"^XSync$")),
    ("keyboard state", re.compile(r"^(XkbGetState|XQueryKeymap|XCheckIfEvent|XPeekEvent|XEventsQueued|XNextEvent)$")),
    ("key events", re.compile(r"^(XTestFakeKeyEvent|XFlush|XkbLockGroup|XkbLockModifiers|XkbLatchLockState)$")),
]


def category(stack):
    for name, pattern in CONTEXTS:
        if any(pattern.search(frame) for frame in stack):
            return name
    for frame in stack:
        for name, pattern in CALLS:
            if pattern.search(frame):
                return name
    return "other (reading, parsing, planning)"


HEADER = re.compile(r"^\s*(\S.*?)\s+(\d+)/(\d+)\s+(?:\[\d+\]\s+)?(\d+\.\d+):\s+(\d+\s+)?(\S+):\s*(.*)$")


SWITCH_RECORD = re.compile(r"^\s*(\S.*?)\s+(\d+)/(\d+)\s+(\d+\.\d+):\s+PERF_RECORD_SWITCH (IN|OUT)")
STACK = re.compile(r"^\t\s*([0-9a-f]+)\s+(.*)$")


def parse_script(text):
    """perf script output: (comm, pid, tid, time, event, trace, stack) for every sample."""
    samples = []
    cur = None
    for line in text.splitlines():
        frame = STACK.match(line)
        if frame:
            if cur is not None:
                sym = re.sub(r"\s+\(.*\)$", "", frame.group(2))
                cur["stack"].append(re.sub(r"\+0x[0-9a-f]+$", "", sym))
            continue
        m = HEADER.match(line)
        if not m:
            sw = SWITCH_RECORD.match(line)
            if sw:
                cur = None
                samples.append({"comm": sw.group(1), "pid": int(sw.group(2)), "tid": int(sw.group(3)),
                                "time": float(sw.group(4)), "event": f"switch-{sw.group(5).lower()}",
                                "trace": "", "stack": []})
            continue
        cur = {"comm": m.group(1), "pid": int(m.group(2)), "tid": int(m.group(3)), "time": float(m.group(4)),
               "event": m.group(6), "trace": m.group(7), "stack": []}
        samples.append(cur)
    return samples


SWITCH = re.compile(r"prev_comm=(.*?) prev_pid=(\d+) .*?prev_state=(\S+) ==> next_comm=(.*?) next_pid=(\d+)")


def display_processes():
    """The processes of this display: its X server, and every process started with it."""
    display = os.environ.get("DISPLAY", "")
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if argv and argv[0].endswith(b"Xvfb") and display.encode() in argv:
            found.add(int(pid))
        elif b"DISPLAY=" + display.encode() in env:
            found.add(int(pid))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--target", default="xlib", choices=["xlib", "qt", "xterm"])
    ap.add_argument("--sender", choices=["brindle", "floor"], default="brindle")
    ap.add_argument("--freq", type=int, default=1000)
    ap.add_argument("--keep", help="a folder to keep perf's recordings in (own.data: the sender, all.data)")
    args = ap.parse_args()
    if not shutil.which("perf"):
        sys.exit("sendprofile: needs perf (apt-get install linux-perf)")
    b = args.build
    exe = {"xtest": f"{b}/bench/brindle-bench-xtest", "xlib": f"{b}/bench/brindle-xlib-target",
           "qt": f"{b}/bench/brindle-qt-target", "send": f"{b}/bench/brindle-bench-send"}
    workdir = tempfile.mkdtemp(prefix="brindle-sendprofile-")
    try:
        text = run.ascii_input()
        path = os.path.join(workdir, "ascii.txt")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        target = run.Target(args.target, exe, workdir, "profile")
        all_data = os.path.join(workdir, "all.data")
        own_data = os.path.join(workdir, "own.data")
        machine = subprocess.Popen(["perf", "record", "-q", "-a", "-o", all_data, "-e", "cpu-clock",
                                    "-F", str(args.freq)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # perf is recording once it has opened its events
        sender = [exe["send"], "--title", target.title, "--file", path] if args.sender == "brindle" else \
            [exe["xtest"], "--file", path]
        cmd = ["perf", "record", "-q", "-o", own_data, "--switch-events", "--call-graph", "dwarf,8192", "-m", "4096",
               "-c", "1", "-e", "sched:sched_switch", "-e", f"cpu-clock/freq={args.freq}/", "--"] + sender
        try:
            r = run.type_once(args.sender, cmd, target, text, 120, [exe["xtest"], "--release-all"])
        finally:
            ours = display_processes()
            machine.send_signal(signal.SIGINT)
            machine.wait()
            target.close()
        run.log(f"{args.sender} → {args.target}: {r['chars']}/{r['of']} chars in {r['seconds']:.2f} s, "
                f"{r['errors']} lost or changed (under perf)")

        own = parse_script(subprocess.run(["perf", "script", "-i", own_data, "--show-switch-events", "-F",
                                           "comm,pid,tid,time,event,trace,ip,sym"],
                                          capture_output=True, text=True).stdout)
        every = parse_script(subprocess.run(["perf", "script", "-i", all_data, "-F",
                                             "comm,pid,tid,time,event"],
                                            capture_output=True, text=True).stdout)
    finally:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in ("own.data", "all.data"):
                if os.path.exists(os.path.join(workdir, name)):
                    shutil.copy(os.path.join(workdir, name), args.keep)
        shutil.rmtree(workdir, ignore_errors=True)

    # The sender's main thread: its pid is the one perf started (the tid equal to the pid).
    main_tid = next(s["tid"] for s in own if s["pid"] == s["tid"] and s["comm"].startswith("brindle"))
    mine = [s for s in own if s["tid"] == main_tid]
    start, end = mine[0]["time"], mine[-1]["time"]

    # Every stretch off the processor, from the sender's switch out to its next switch in,
    # goes to where its call stack was at the switch out (the sched_switch sample at the
    # same moment); one whose sample perf lost counts as such.
    switches = sorted((s["time"], s["event"]) for s in mine if s["event"] in ("switch-in", "switch-out"))
    outs = sorted((s["time"], s) for s in mine if s["event"] == "sched:sched_switch")
    out_times = [t for t, _ in outs]
    waits = collections.Counter()
    waits_n = collections.Counter()
    for (t0, e0), (t1, e1) in zip(switches, switches[1:]):
        if e0 != "switch-out" or e1 != "switch-in":
            continue
        i = bisect.bisect_right(out_times, t0) - 1
        cat = "(call stack lost)"
        if i >= 0 and t0 - out_times[i] < 200e-6:
            s = outs[i][1]
            m = SWITCH.search(s["trace"])
            cat = "preempted" if m and m.group(3).startswith("R") else category(s["stack"])
        waits[cat] += t1 - t0
        waits_n[cat] += 1
    oncpu = collections.Counter()
    for s in mine:
        if s["event"].startswith("cpu-clock"):
            oncpu[category(s["stack"])] += 1.0 / args.freq

    # Processor time of every process of this display over the sender's life, from the
    # machine's samples; the machine's other processes in one sum.
    procs = collections.Counter()
    for s in every:
        if s["event"].startswith("cpu-clock") and start <= s["time"] <= end:
            procs[s["comm"] if s["pid"] in ours or s["pid"] == main_tid else "(other displays, builds, idle)"] += \
                1.0 / args.freq

    wall = end - start
    # The sender's own account of its life: on a processor between a switch in and the next
    # switch out, off it between the two.
    events = sorted((s["time"], s["event"]) for s in mine if s["event"] in ("switch-in", "switch-out"))
    ran = off = 0.0
    for (t0, e0), (t1, _) in zip(events, events[1:]):
        if e0 == "switch-in":
            ran += t1 - t0
        else:
            off += t1 - t0
    run.log(f"switches: {ran * 1000:.0f} ms on a processor, {off * 1000:.0f} ms off it")
    print(f"sender {args.sender} → {args.target}: life {wall:.3f} s (perf's own cost included); "
          f"bench time {r['seconds']:.3f} s\n")
    print("| in | on the processor | waiting (switches) |")
    print("|---|---|---|")
    for cat in sorted(set(oncpu) | set(waits), key=lambda c: -(oncpu[c] + waits[c])):
        print(f"| {cat} | {oncpu[cat] * 1000:.0f} ms | {waits[cat] * 1000:.0f} ms ({waits_n[cat]}) |")
    print(f"| total | {sum(oncpu.values()) * 1000:.0f} ms | {sum(waits.values()) * 1000:.0f} ms "
          f"({sum(waits_n.values())}) |\n")
    print("| process of this display | processor time over the sender's life |")
    print("|---|---|")
    for comm, t in procs.most_common():
        print(f"| {comm} | {t * 1000:.0f} ms |")


if __name__ == "__main__":
    main()
