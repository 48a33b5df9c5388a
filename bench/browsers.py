"""Typing into Chromium and Firefox: the chat page of the end-to-end tests, shown by
brindle-browser-target, as a recording target like the others. Used by run.py (X11) and
gnome.py (GNOME Shell); each says how to find and activate a window on its desktop and
which sender types there.

A row: one browser started for it, one file typed (the ASCII and the non-US inputs of
run.py, at the sizes the desktop's script chooses), characters per second as the page
received them and how many were lost or changed."""

import os
import subprocess
import time

from run import FileTarget, log, type_once

BROWSERS = ("chromium", "firefox")
TITLE = "Brindle Chat Page"


class BrowserTarget(FileTarget):
    """`find(title_part)` gives (window handle, full title) once such a window is there, or
    None; `activate(handle)` focuses it."""

    def __init__(self, exe, browser, platform, workdir, tag, find, activate):
        self.kind = browser
        self.out = os.path.join(workdir, f"{browser}-{tag}.out")
        self._activate = activate
        self.proc = subprocess.Popen([exe, "--browser", browser, "--platform", platform, "--out", self.out],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 90
        found = None
        while time.time() < deadline and self.proc.poll() is None:
            if os.path.exists(self.out + ".ready"):
                found = find(TITLE)
                if found:
                    break
            time.sleep(0.2)
        if not found:
            err = self.proc.stderr.read().decode(errors="replace")[-500:] if self.proc.poll() is not None else ""
            self.close()
            raise RuntimeError(f"{browser} did not come up {err}".strip())
        self.window, self.title = found
        self.activate()

    def activate(self):
        self._activate(self.window)
        time.sleep(0.2)


def browser_rows(exe, inputs, workdir, platform, find, activate, send, timeout=300):
    """`inputs`: name → text; `send(title, path)`: the sender's command line."""
    rows = []
    tag = 0
    for name, text in inputs.items():
        path = os.path.join(workdir, f"browser-{name}.txt")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        for browser in BROWSERS:
            tag += 1
            try:
                target = BrowserTarget(exe, browser, platform, workdir, tag, find, activate)
            except RuntimeError as e:
                log(f"  {name:6} {browser:8} {e}")
                rows.append({"input": name, "browser": browser, "failed": str(e), "of": len(text)})
                continue
            try:
                # A browser busy with a burst of keys posts the page's messages only once it
                # has handled them all, seconds after the sender is done.
                r = type_once("brindle", send(target.title, path), target, text, timeout, settle=15.0)
            finally:
                target.close()
            log(f"  {name:6} {browser:8} {r['chars']}/{r['of']} chars in {r['seconds']:.2f} s"
                f" = {r['cps']:.0f} char/s, {r['errors']} lost or changed{' (timed out)' if r['timed_out'] else ''}")
            rows.append(dict(r, input=name, browser=browser))
    return rows


def browser_report(rows, desktop):
    """Markdown lines and (what, met, measured) checks."""
    lines = [f"### Into browsers on {desktop} (char/s over the whole file, as the page received it)", "",
             "| Input | Browser | Brindle Deck | exact |", "|---|---|---|---|"]
    checks = []
    for r in rows:
        what = f"{r['input']} ({r['of']} chars) | {r['browser']}"
        if r.get("failed"):
            lines.append(f"| {what} | did not start | n/a |")
            checks.append((f"{desktop}: {r['input']} → {r['browser']}: nothing lost or changed", None, r["failed"]))
            continue
        exact = r["errors"] == 0 and r["chars"] == r["of"]
        lines.append(f"| {what} | {r['cps']:.0f} char/s{' (timed out)' if r['timed_out'] else ''} | "
                     f"{'yes' if exact else str(r['errors']) + ' lost/changed'} |")
        checks.append((f"{desktop}: {r['input']} → {r['browser']}: nothing lost or changed", exact,
                       f"{r['errors']} lost/changed, {r['chars']} of {r['of']}"))
    lines.append("")
    return lines, checks
