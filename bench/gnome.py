#!/usr/bin/env python3
"""Typing on GNOME: Brindle Deck's GNOME backend (through its Shell extension) against a
typer of mutter's own remote-desktop interface, into foot (which takes input-method text)
and the Qt recording window (Qt 6.4: key events only), both native Wayland clients, on a
headless GNOME Shell. Run through scripts/bench.sh, or by hand inside tests/e2e/gnome.sh:
    tests/e2e/gnome.sh run -- python3 bench/gnome.py --build build/bench
Prints a Markdown table: characters per second, and characters lost or changed."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import FileTarget, ascii_input, log, nonus_input, type_once  # noqa: E402
from browsers import browser_report, browser_rows  # noqa: E402

PROBE = ["gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", "/org/brindledeck/TestProbe",
         "-m"]


def windows():
    out = subprocess.run(PROBE + ["org.brindledeck.TestProbe.Windows"], capture_output=True, text=True).stdout
    # (uint64 ID, 'title', 'app id', focused, minimized, x, y, w, h)
    return [(int(m.group(1)), m.group(2), m.group(3) == "true")
            for m in re.finditer(r"\(uint64 (\d+), '((?:[^'\\]|\\.)*)', '[^']*', (true|false)", out)]


def find_titled(part):
    """(id, title) of a window whose title contains `part`, or None."""
    return next(((wid, title) for wid, title, _ in windows() if part in title), None)


def activate_window(wid):
    subprocess.run(PROBE + ["org.brindledeck.TestProbe.Activate", str(wid)], capture_output=True)


class Target(FileTarget):
    def __init__(self, kind, exe, workdir, tag):
        self.kind = kind
        self.title = f"Bench {kind} {tag}"
        self.out = os.path.join(workdir, f"{kind}-{tag}.out")
        env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="wayland")
        if kind == "foot":
            cmd = ["foot", f"--title={self.title}", "--log-level=error", "sh", "-c",
                   f'stty -echo; exec cat > "{self.out}"']
        else:
            cmd = [exe["qt"], "--title", self.title, "--out", self.out]
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            if os.path.exists(self.out) and any(t == self.title and f for _, t, f in windows()):
                break
            time.sleep(0.1)
        else:
            self.close()
            raise RuntimeError(f"{kind} target did not come up")
        time.sleep(0.3)

    def activate(self):
        for wid, title, _ in windows():
            if title == self.title:
                subprocess.run(PROBE + ["org.brindledeck.TestProbe.Activate", str(wid)], capture_output=True)
        time.sleep(0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--only", choices=["typing", "browsers"], action="append")
    args = ap.parse_args()
    exe = {"send": os.path.join(args.build, "bench", "brindle-bench-send-gnome"),
           "remote": os.path.join(args.build, "bench", "brindle-bench-remotedesktop"),
           "qt": os.path.join(args.build, "tests", "e2e", "brindle-qt-target")}
    if not os.path.exists(exe["qt"]):
        exe["qt"] = os.path.join(args.build, "bench", "brindle-qt-target")
    size = 4 * 1024 if args.quick else 16 * 1024
    inputs = {"ascii": ascii_input(size), "non-US": nonus_input(size // 2)}
    workdir = tempfile.mkdtemp(prefix="brindle-bench-gnome-")
    rows = []
    browsers = []
    only = set(args.only or ["typing", "browsers"])
    try:
        tag = 0
        for name, text in (inputs.items() if "typing" in only else []):
            path = os.path.join(workdir, f"{name}.txt")
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
            senders = [
                ("brindle", lambda t, p=path: [exe["send"], "--title", t.title, "--file", p], 300),
                ("remote", lambda t, p=path: [exe["remote"], p], 120 if args.quick else 600),
            ]
            for kind in ("foot", "qt"):
                row = {"input": name, "target": kind}
                for sender, make, timeout in senders:
                    tag += 1
                    target = Target(kind, exe, workdir, tag)
                    try:
                        r = type_once(sender, make(target), target, text, timeout, settle=4.0)
                    finally:
                        target.close()
                    log(f"  {name:6} {kind:4} {sender:8} {r['chars']}/{r['of']} chars in {r['seconds']:.2f} s"
                        f" = {r['cps']:.0f} char/s, {r['errors']} lost or changed"
                        f"{' (timed out)' if r['timed_out'] else ''}")
                    row[sender] = r
                rows.append(row)
        browser_exe = os.path.join(args.build, "bench", "brindle-browser-target")
        if not os.path.exists(browser_exe):
            browser_exe = os.path.join(args.build, "tests", "e2e", "brindle-browser-target")
        if "browsers" in only:
            browsers = browser_rows(browser_exe, inputs, workdir, "wayland", find_titled, activate_window,
                                    lambda title, path: [exe["send"], "--title", title, "--file", path])
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    def cell(r):
        s = f"{r['cps']:.0f} char/s, {r['errors']} lost/changed"
        return s + (" (timed out)" if r["timed_out"] else "")

    if rows:
        print_typing(rows, cell)
    if browsers:
        print()
        lines, _ = browser_report(browsers, "GNOME")
        print("\n".join(lines))


def print_typing(rows, cell):
    print("| input | target | Brindle Deck (GNOME) | mutter remote desktop, a call per key | speed vs remote desktop |")
    print("|---|---|---|---|---|")
    for row in rows:
        b, m = row["brindle"], row["remote"]
        ratio = f"{b['cps'] / m['cps']:.1f}x" if m["cps"] > 0 else "n/a"
        print(f"| {row['input']} ({b['of']} chars) | {row['target']} | {cell(b)} | {cell(m)} | {ratio} |")


if __name__ == "__main__":
    main()
