#!/usr/bin/env python3
"""Typing on KDE Plasma: Brindle Deck's KDE backend against the plainest fake-input typer
(brindle-bench-fakeinput: a US layout's keys, a round trip every 32, unpaced or 1 ms per
key; it cannot type what the layout lacks), into the Qt recording window (a native Wayland client) on a
headless KWin. (foot, the terminal of the sway rows, dies at start on KWin's virtual
output here: a floating-point exception.) Run through scripts/bench.sh, or by hand inside tests/e2e/kwin.sh
with the bench's desktop entries:
    tests/e2e/kwin.sh run --entry build/bench/bench/kde/brindle-bench-send-kde.desktop \\
        --entry build/bench/bench/kde/brindle-bench-fakeinput.desktop -- \\
        python3 bench/kwin.py --build build/bench
Prints a Markdown table: characters per second, and characters lost or changed."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waylandbrowsers import TITLE, browser_rows, emoji_input, print_browser_table  # noqa: E402
from run import FileTarget, ascii_input, log, nonus_input, type_once  # noqa: E402


class Target(FileTarget):
    def __init__(self, kind, exe, workdir, tag):
        self.kind = kind
        self.title = f"Bench {kind} {tag}"
        self.out = os.path.join(workdir, f"{kind}-{tag}.out")
        env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="wayland")
        cmd = [exe["qt"], "--title", self.title, "--out", self.out]
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline and not os.path.exists(self.out):
            time.sleep(0.1)
        if not os.path.exists(self.out):
            self.close()
            raise RuntimeError(f"{kind} target did not come up")
        time.sleep(1.0)

    def activate(self):
        pass  # both senders bring the window to the front by its title


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    exe = {"send": os.path.join(args.build, "bench", "brindle-bench-send-kde"),
           "fake": os.path.join(args.build, "bench", "brindle-bench-fakeinput"),
           "qt": os.path.join(args.build, "tests", "e2e", "brindle-qt-target")}
    if not os.path.exists(exe["qt"]):
        exe["qt"] = os.path.join(args.build, "bench", "brindle-qt-target")
    size = 4 * 1024 if args.quick else 16 * 1024
    inputs = {"ascii": ascii_input(size), "non-US": nonus_input(size // 2)}
    workdir = tempfile.mkdtemp(prefix="brindle-bench-kwin-")
    rows = []
    try:
        tag = 0
        for name, text in inputs.items():
            path = os.path.join(workdir, f"{name}.txt")
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
            senders = [
                ("brindle", lambda t, p=path: [exe["send"], "--title", t.title, "--file", p], 120),
                ("fake", lambda t, p=path: [exe["fake"], "--title", t.title, "--file", p], 60),
                ("fake-1ms", lambda t, p=path: [exe["fake"], "--title", t.title, "--file", p,
                                                "--delay-us", "1000"], 120),
            ]
            for kind in ("qt",):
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
        # Into Chromium and Firefox, native Wayland windows showing a chat page.
        browser_inputs = {"ascii": ascii_input(size // 4), "non-US": nonus_input(size // 8),
                          "emoji": emoji_input(10 if args.quick else 40)}
        browsers = browser_rows(lambda p: [exe["send"], "--title-contains", TITLE, "--file", p],
                                browser_inputs, workdir, type_once, log)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    def cell(r):
        s = f"{r['cps']:.0f} char/s, {r['errors']} lost/changed"
        return s + (" (timed out)" if r["timed_out"] else "")

    print("| input | target | Brindle Deck (KDE) | fake-input typer, unpaced | fake-input typer, 1 ms a key |")
    print("|---|---|---|---|---|")
    for row in rows:
        b, f, f1 = row["brindle"], row["fake"], row["fake-1ms"]
        print(f"| {row['input']} ({b['of']} chars) | {row['target']} | {cell(b)} | {cell(f)} | {cell(f1)} |")

    print_browser_table(browsers)


if __name__ == "__main__":
    main()
