#!/usr/bin/env python3
"""The ASCII floor ratio (raw XTest floor ÷ Brindle Deck, char/s) of one or more builds,
in rounds: each round types the 64 KiB ASCII input into a fresh target of each kind with
the floor and with every build, in an order that turns from round to round, so that a
machine whose speed drifts weighs on all of them alike. Prints every run, then per build
and target the median ratio and its spread (min to max over the rounds); a ratio is taken
within its round, against that round's floor.

    tests/e2e/display.sh run -- python3 bench/floorratio.py --rounds 5 \\
        --build new=build/bench --build old=../other/build/bench

Every run must arrive whole; one that does not is reported and left out of the ratios.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", required=True, help="NAME=DIR (a Release build tree)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--targets", default="xlib,qt,xterm")
    ap.add_argument("--tools", help="the build tree of the floor and the targets (the first build's by default)")
    args = ap.parse_args()
    builds = []
    for given in args.build:
        name, _, path = given.partition("=")
        builds.append((name, path or name))
    first = args.tools or builds[0][1]
    exe = {"xtest": f"{first}/bench/brindle-bench-xtest",
           "xlib": f"{first}/bench/brindle-xlib-target", "qt": f"{first}/bench/brindle-qt-target"}
    kinds = args.targets.split(",")
    workdir = tempfile.mkdtemp(prefix="brindle-floorratio-")
    text = run.ascii_input()
    path = os.path.join(workdir, "ascii.txt")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    senders = [("floor", [exe["xtest"], "--file", path])]
    senders += [(name, [f"{d}/bench/brindle-bench-send", "--title", None, "--file", path]) for name, d in builds]
    cps = {}  # (sender, kind) -> [char/s per round, None when not whole]
    tag = 0
    try:
        for rnd in range(args.rounds):
            for kind in kinds:
                shift = (rnd + kinds.index(kind)) % len(senders)
                for sender, cmd in senders[shift:] + senders[:shift]:
                    tag += 1
                    try:
                        target = run.Target(kind, exe, workdir, tag)
                    except RuntimeError:
                        run.log(f"  {kind} target did not come up; trying once more")
                        tag += 1
                        target = run.Target(kind, exe, workdir, tag)
                    try:
                        cmd = [target.title if c is None else c for c in cmd]
                        r = run.type_once(sender, cmd, target, text, 120, [exe["xtest"], "--release-all"])
                    finally:
                        target.close()
                    whole = r["errors"] == 0 and r["chars"] == r["of"] and not r["timed_out"]
                    note = "" if whole else f"  not whole: {r['chars']} of {r['of']}, {r['errors']} lost/changed"
                    run.log(f"round {rnd + 1} {kind:5} {sender:8} {r['seconds']:.3f} s {r['cps']:8.0f} char/s{note}")
                    cps.setdefault((sender, kind), []).append(r["cps"] if whole else None)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("| build | target | floor char/s (median) | build char/s (median) | floor ÷ build: median "
          "| min – max | per round |")
    print("|---|---|---|---|---|---|---|")
    for name, _ in builds:
        for kind in kinds:
            floors, ours = cps[("floor", kind)], cps[(name, kind)]
            ratios = [f / b for f, b in zip(floors, ours) if f and b]
            if not ratios:
                print(f"| {name} | {kind} | | | n/a | | |")
                continue
            print(f"| {name} | {kind} | {statistics.median([f for f in floors if f]):,.0f} "
                  f"| {statistics.median([b for b in ours if b]):,.0f} | {statistics.median(ratios):.2f} "
                  f"| {min(ratios):.2f} – {max(ratios):.2f} | {' '.join(f'{x:.2f}' for x in ratios)} |")


if __name__ == "__main__":
    main()
