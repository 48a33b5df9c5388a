#!/usr/bin/env python3
"""Typing on Wayland: Brindle Deck's Wayland backend against wtype, into foot and the Qt
recording window (both native Wayland clients), on a headless sway. Run through
scripts/bench.sh --wayland, or by hand inside tests/e2e/sway.sh:
    tests/e2e/sway.sh run -- python3 bench/wayland.py --build build/bench
Prints a Markdown table: characters per second, and characters lost or changed."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waylandbrowsers import TITLE, browser_rows, emoji_input, print_browser_table  # noqa: E402
from run import FileTarget, ascii_input, log, nonus_input, type_once  # noqa: E402


def focused_title():
    tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True, text=True).stdout)
    stack = [tree]
    while stack:
        node = stack.pop()
        if node.get("focused") and node.get("pid"):
            return node.get("name")
        stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
    return None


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
            if os.path.exists(self.out) and focused_title() == self.title:
                break
            time.sleep(0.1)
        else:
            self.close()
            raise RuntimeError(f"{kind} target did not come up")
        time.sleep(0.3)

    def activate(self):
        subprocess.run(["swaymsg", f'[title="^{self.title}$"] focus'], capture_output=True)
        time.sleep(0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    exe = {"send": os.path.join(args.build, "bench", "brindle-bench-send-wayland"),
           "qt": os.path.join(args.build, "tests", "e2e", "brindle-qt-target")}
    if not os.path.exists(exe["qt"]):
        exe["qt"] = os.path.join(args.build, "bench", "brindle-qt-target")
    size = 4 * 1024 if args.quick else 16 * 1024
    inputs = {"ascii": ascii_input(size), "non-US": nonus_input(size // 2)}
    workdir = tempfile.mkdtemp(prefix="brindle-bench-wayland-")
    rows = []
    try:
        # Into Chromium and Firefox, native Wayland windows showing a chat page. First:
        # Chromium 156 dies at start (a segmentation fault) in a sway whose last used
        # keyboard was a virtual one that has gone since, as every wtype call's has.
        browser_inputs = {"ascii": ascii_input(size // 4), "non-US": nonus_input(size // 8),
                          "emoji": emoji_input(10 if args.quick else 40)}
        browsers = browser_rows(lambda p: [exe["send"], "--title-contains", TITLE, "--file", p],
                                browser_inputs, workdir, type_once, log)
        tag = 0
        for name, text in inputs.items():
            path = os.path.join(workdir, f"{name}.txt")
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
            senders = [
                ("brindle", lambda t, p=path: [exe["send"], "--title", t.title, "--file", p], 120),
                # wtype types its arguments; a line break becomes Return.
                ("wtype", lambda t, s=text: ["wtype", s], 60 if args.quick else 300),
                # A call per line, as a file is sent: each call is a new keyboard.
                ("wtype-lines", lambda t, p=path: ["sh", "-c", 'while IFS= read -r l; do wtype "$l"; wtype -k Return; '
                                                   'done < "$1"', "sh", p], 120 if args.quick else 600),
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
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    def cell(r):
        s = f"{r['cps']:.0f} char/s, {r['errors']} lost/changed"
        return s + (" (timed out)" if r["timed_out"] else "")

    print("| input | target | Brindle Deck | wtype, one call | wtype, a call per line | speed vs wtype |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        b, w, wl = row["brindle"], row["wtype"], row["wtype-lines"]
        ratio = f"{b['cps'] / w['cps']:.0f}x" if w["cps"] > 0 else "n/a"
        print(f"| {row['input']} ({b['of']} chars) | {row['target']} | {cell(b)} | {cell(w)} | {cell(wl)} | {ratio} |")

    print_browser_table(browsers)


if __name__ == "__main__":
    main()
