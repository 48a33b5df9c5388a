#!/usr/bin/env python3
"""Runs every benchmark on the current X display (scripts/bench.sh provides one) and
prints one table; with --readme, also writes it into bench/README.md between markers.

usage: run.py --build DIR [--readme FILE] [--quick]
"""
import argparse
import difflib
import json
import os
import platform
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- inputs

def ascii_input(size=64 * 1024):
    """Printable ASCII with every special character, carets, tildes and blank lines."""
    rng = random.Random(6)
    words = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "Hello,", "World!",
             "a+b", "x^2", "50%", "~home", "(paren)", "[square]", "{brace}", "^^", "~~", "+-*/",
             "e-mail:", "user@host", "C:\\path", "'quote'", '"double"', "#1", "$5", "&", "|", "<>",
             "`tick`", "_under_", "=", "?", ";", "0123456789", "ABCDEFGHIJKLM", "nopqrstuvwxyz"]
    out = []
    length = 0
    while length < size:
        r = rng.random()
        if r < 0.08:
            line = ""
        else:
            n = rng.randint(1, 14)
            line = " ".join(rng.choice(words) for _ in range(n))
        out.append(line + "\n")
        length += len(line) + 1
    text = "".join(out)
    text = text[: size - 1].rstrip("\n") + "\n"
    while len(text) < size:  # exactly `size` bytes, ending in a line break
        text = text[:-1] + "x\n"
    for c in "+^%~()[]{}":
        assert c in text
    return text


def nonus_input(size=16 * 1024):
    """UTF-8 text rich in characters the US keymap lacks."""
    rng = random.Random(7)
    words = ["café", "été", "Straße", "groß", "€100", "жизнь", "Жук", "日本", "日本語", "東京",
             "😀", "🚀", "👍🏽", "naïve", "Ærø", "ñandú", "Ελλάδα", "中文", "hello", "mixed ASCII",
             "ΣΩ", "łódź", "čeština", "ß€ж日"]
    out = []
    length = 0
    while True:
        n = rng.randint(1, 10)
        line = " ".join(rng.choice(words) for _ in range(n)) if rng.random() > 0.06 else ""
        b = len((line + "\n").encode())
        if length + b > size:
            break
        out.append(line + "\n")
        length += b
    return "".join(out)


def prose_input(distinct=2000, length=12000):
    """Prose in a script the US keymap lacks: `distinct` CJK ideographs and full-width
    punctuation, about `length` characters in lines of 20 to 60. Every character comes at
    least once; the rest are drawn by a Zipf-like law (exponent 0.8), which puts about
    40 % of the text on the 100 commonest characters and 80 % on the first 1,000, as in
    Chinese prose."""
    rng = random.Random(15)
    ideographs = rng.sample(range(0x4E00, 0x9FA6), distinct - 2)
    alphabet = ["，", "。"] + [chr(c) for c in ideographs]
    weights = [1.0 / (rank + 1) ** 0.8 for rank in range(distinct)]
    body = alphabet[:]  # each once
    body += rng.choices(alphabet, weights=weights, k=length - distinct - length // 40)
    rng.shuffle(body)
    lines = []
    pos = 0
    while pos < len(body):
        n = rng.randint(19, 59)
        line = "".join(body[pos:pos + n]) + "。"
        pos += n
        lines.append(line)
    text = "\n".join(lines) + "\n"
    assert len(set(text) - {"\n"}) == distinct
    return text


# ---------------------------------------------------------------- typing

class FileTarget:
    """A window that writes what it receives to a file; subclasses start and focus it."""

    def size(self):
        try:
            return os.path.getsize(self.out)
        except OSError:
            return 0

    def text(self):
        with open(self.out, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Target(FileTarget):
    def __init__(self, kind, exe, workdir, tag):
        self.kind = kind
        self.title = f"Bench {kind} {tag}"
        self.out = os.path.join(workdir, f"{kind}-{tag}.out")
        if kind == "xlib":
            cmd = [exe["xlib"], "--title", self.title, "--out", self.out, "--geometry", "600x400+50+50"]
        elif kind == "qt":
            cmd = [exe["qt"], "--title", self.title, "--out", self.out, "--geometry", "600x400+50+50"]
        else:
            script = f'touch "{self.out}" "{self.out}.ready"; exec cat > "{self.out}"'
            cmd = ["xterm", "-u8", "-T", self.title, "-geometry", "80x24+50+50", "-e", "sh", "-c", script]
        env = dict(os.environ, LC_ALL="C.UTF-8")
        env.pop("QT_QPA_PLATFORM", None)
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A new window is not always given the focus (openbox weighs its user time against
        # the keys just typed elsewhere): find it and activate it, then wait for it to be ready.
        # `xdotool search --sync` can hang when windows come and go while it looks: poll.
        wid = []
        deadline = time.time() + 20
        while not wid and time.time() < deadline:
            try:
                wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{self.title}$"],
                                     capture_output=True, text=True, timeout=5).stdout.split()
            except subprocess.TimeoutExpired:
                pass
            if not wid:
                time.sleep(0.2)
        if not wid:
            self.close()  # a window left behind could take the focus from the next one
            raise RuntimeError(f"{kind} target did not come up")
        self.window = wid[0]
        deadline = time.time() + 10
        while not os.path.exists(self.out + ".ready") and time.time() < deadline:
            self.activate()
        time.sleep(0.2)

    def activate(self):
        # The senders other than Brindle Deck type into whatever has the focus.
        try:
            subprocess.run(["xdotool", "windowactivate", "--sync", self.window], capture_output=True, timeout=3)
        except subprocess.TimeoutExpired:
            pass
        time.sleep(0.2)


def count_errors(expected, got, complete):
    """Characters lost or changed: what is not part of the longest matching alignment.
    For a run cut short, only the part of the input the sender got to is compared."""
    if got == expected:
        return 0
    ref = expected if complete else expected[: len(got) + 64]
    if not complete and ref.startswith(got):
        return 0
    matcher = difflib.SequenceMatcher(None, ref, got, autojunk=False)
    matched = sum(b.size for b in matcher.get_matching_blocks())
    if complete:
        return max(len(ref), len(got)) - matched
    return len(got) - matched


def type_once(sender, cmd, target, expected, timeout, release_all=None, settle=6.0):
    """Types `expected` with `cmd` into `target`; `release_all` (if any) lifts keys a killed
    sender left down, `settle` is how long a finished sender's output may still trickle in."""
    target.activate()
    want = len(expected.encode())
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    last_size, last_change = 0, start
    timed_out = False
    while True:
        now = time.monotonic()
        size = target.size()
        if size != last_size:
            last_size, last_change = size, now
        done = proc.poll() is not None
        if done and size >= want:
            break
        if done and now - last_change > settle:
            break  # the sender has finished and nothing more arrives (a Qt box writes in bursts)
        if not done and now - start > timeout:
            # Killed mid-key, a tool leaves a key down that the server would repeat: what
            # counts is what had arrived when it was stopped.
            timed_out = True
            proc.kill()
            proc.wait()
            if release_all:
                subprocess.run(release_all)
                time.sleep(0.5)
            last_change = now
            break
        time.sleep(0.005)
    err = proc.stderr.read().decode(errors="replace").strip()
    if proc.returncode != 0 and not timed_out:
        log(f"  {sender}: exit {proc.returncode} {err}")
    elapsed = max(last_change - start, 1e-3)
    got = target.text()
    if timed_out:
        got = got.encode()[:last_size].decode("utf-8", errors="ignore")
    if target.kind == "qt" and got == expected[:-1]:
        got += "\n"  # a text box's plain text drops nothing but shows no trailing empty line
    received = len(got)
    errors = count_errors(expected, got, not timed_out)
    if not timed_out and received < len(expected):
        errors = max(errors, len(expected) - received)
    return {"sender": sender, "chars": received, "of": len(expected), "seconds": elapsed,
            "cps": received / elapsed, "errors": errors, "timed_out": timed_out}


def wm_ready():
    """The window manager is there once the root names a check window that names itself."""
    def check_of(args):
        out = subprocess.run(["xprop"] + args + ["_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return m.group(1) if m else None
    check = check_of(["-root"])
    return check is not None and check_of(["-id", check]) == check


def restart_window_manager():
    """xdotool rebinds a key for every character the layout lacks, and openbox, which
    reloads its key bindings on each change, can stay busy for minutes afterwards, so that
    no new window is mapped. The busy one (a sibling of this script, started by display.sh)
    is replaced by a fresh one; the X server ends it with the run."""
    for parent in (os.getppid(), os.getpid()):
        subprocess.run(["pkill", "-KILL", "-x", "-P", str(parent), "openbox"])
    deadline = time.time() + 5
    while wm_ready() and time.time() < deadline:  # until the old check window is gone
        time.sleep(0.05)
    subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        if wm_ready():
            time.sleep(0.3)
            return
        time.sleep(0.1)
    log("  openbox did not come back")


def typing_bench(exe, workdir, quick):
    inputs = {"ascii": ascii_input(), "non-US": nonus_input()}
    files = {}
    for name, text in inputs.items():
        path = os.path.join(workdir, f"{name}.txt")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        files[name] = path
    t_d0 = 20 if quick else 45
    t_def = 10 if quick else 15
    results = []
    tag = 0
    # BENCH_INPUTS / BENCH_TARGETS (comma-separated) narrow the run down while tuning.
    only_inputs = os.environ.get("BENCH_INPUTS", "ascii,non-US").split(",")
    only_targets = os.environ.get("BENCH_TARGETS", "xlib,qt,xterm").split(",")
    rows = {}
    for name, text in inputs.items():
        if name not in only_inputs:
            continue
        senders = [
            ("brindle", lambda t, p=files[name]: [exe["send"], "--title", t.title, "--file", p], 120),
            ("floor", lambda t, p=files[name]: [exe["xtest"], "--file", p], 120),
            ("xdotool-d0", lambda t, p=files[name]: ["xdotool", "type", "--delay", "0", "--file", p], t_d0),
            ("xdotool", lambda t, p=files[name]: ["xdotool", "type", "--file", p], t_def),
        ]
        # Senders outside, targets inside: xdotool changes the keymap for every character
        # the layout lacks, and openbox, which reloads its key bindings on each change,
        # can stay busy for minutes afterwards (new windows are not mapped meanwhile); it
        # is replaced after each such run.
        for sender, make, timeout in senders:
            if sender == "floor" and name != "ascii":
                continue
            for kind in ("xlib", "qt", "xterm"):
                if kind not in only_targets:
                    continue
                row = rows.setdefault((name, kind), {"input": name, "target": kind, "runs": {}})
                tag += 1
                try:
                    try:
                        target = Target(kind, exe, workdir, tag)
                    except RuntimeError:
                        log(f"  {kind} target did not come up; trying once more")
                        tag += 1
                        target = Target(kind, exe, workdir, tag)
                except RuntimeError as e:
                    log(f"  {name:6} {kind:5} {sender:10} {e}")
                    row["runs"][sender] = {"sender": sender, "chars": 0, "of": len(text), "seconds": 0,
                                           "cps": 0.0, "errors": len(text), "timed_out": False, "failed": str(e)}
                    continue
                try:
                    r = type_once(sender, make(target), target, text, timeout, [exe["xtest"], "--release-all"])
                finally:
                    target.close()
                    if sender.startswith("xdotool") and name != "ascii":
                        restart_window_manager()
                log(f"  {name:6} {kind:5} {sender:10} {r['chars']}/{r['of']} chars in {r['seconds']:.2f} s"
                    f" = {r['cps']:.0f} char/s, {r['errors']} lost or changed{' (timed out)' if r['timed_out'] else ''}")
                row["runs"][sender] = r
    results = list(rows.values())
    return results


# ---------------------------------------------------------------- prose

def prose_bench(exe, workdir):
    """Brindle Deck alone, per target: prose in a script the keymap lacks beside ASCII of
    the same length, each typed into a fresh target of that kind in the same run."""
    prose = prose_input()
    texts = {"ascii": ascii_input(len(prose)), "prose": prose}
    files = {}
    for name, text in texts.items():
        path = os.path.join(workdir, f"same-length-{name}.txt")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        files[name] = path
    only_targets = os.environ.get("BENCH_TARGETS", "xlib,qt,xterm").split(",")
    rows = []
    tag = 1000
    for kind in ("xlib", "qt", "xterm"):
        if kind not in only_targets:
            continue
        row = {"target": kind}
        for name, text in texts.items():
            tag += 1
            try:
                target = Target(kind, exe, workdir, tag)
            except RuntimeError as e:
                log(f"  prose {kind:5} {name:5} {e}")
                row[name] = {"sender": "brindle", "chars": 0, "of": len(text), "seconds": 0, "cps": 0.0,
                             "errors": len(text), "timed_out": False, "failed": str(e)}
                continue
            try:
                cmd = [exe["send"], "--title", target.title, "--file", files[name]]
                r = type_once("brindle", cmd, target, text, 300, [exe["xtest"], "--release-all"])
            finally:
                target.close()
            log(f"  prose {kind:5} {name:5} {r['chars']}/{r['of']} chars in {r['seconds']:.2f} s"
                f" = {r['cps']:.0f} char/s, {r['errors']} lost or changed")
            row[name] = r
        rows.append(row)
    return rows


def prose_report(rows):
    lines = ["### Prose the keymap lacks beside ASCII of the same length (Brindle Deck, SendTextFile)", "",
             "2,000 distinct ideographs and full-width marks in 12,290 characters, lines of 20 to 60;"
             " ASCII: the same length of the ASCII input.", "",
             "| Target | ASCII | prose | prose ÷ ASCII |", "|---|---|---|---|"]
    checks = []
    for row in rows:
        a, p = row.get("ascii"), row.get("prose")
        share = p["cps"] / a["cps"] if a and p and a["cps"] else 0.0
        lines.append(f"| {row['target']} | {fmt_run(a)} | {fmt_run(p)} | {share:.2f} |")
        checks.append((f"prose → {row['target']}: nothing lost or changed",
                       p["errors"] == 0 and p["chars"] == p["of"], f"{p['errors']} lost/changed, {p['chars']} of {p['of']}"))
        checks.append((f"prose → {row['target']}: at least a tenth of ASCII speed", share >= 0.1, f"{share:.2f}"))
    lines.append("")
    return lines, checks


# ---------------------------------------------------------------- start-up

def startup_bench(exe, workdir, reps):
    def brindle_cmd():
        profile = tempfile.mkdtemp(dir=workdir, prefix="profile-")
        os.makedirs(os.path.join(profile, "config", "BrindleDeck"))
        os.makedirs(os.path.join(profile, "runtime"), mode=0o700)
        os.makedirs(os.path.join(profile, "work"))
        with open(os.path.join(profile, "config", "BrindleDeck", "BrindleDeck.conf"), "w") as f:
            f.write("[Other]\nTarget=Some Chat\n")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(profile, "config"),
                   XDG_RUNTIME_DIR=os.path.join(profile, "runtime"))
        env.pop("QT_QPA_PLATFORM", None)
        return env, os.path.join(profile, "work")

    def measure(cmd, env, cwd):
        out = subprocess.run([exe["firstpaint"], "--hold-ms", "1000", "--"] + cmd, env=env, cwd=cwd,
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError(f"{cmd[0]}: {out.stderr.strip()}")
        fields = dict(kv.split("=") for kv in out.stdout.split())
        return float(fields["paint_ms"]), int(fields["hwm_kib"]), fields["size"]

    # One run first, untimed, to warm the file cache and learn the bar's size.
    env, cwd = brindle_cmd()
    _, _, size = measure([exe["app"]], env, cwd)
    bare_env = dict(os.environ)
    bare_env.pop("QT_QPA_PLATFORM", None)
    # The empty window, and the same window with ten captioned buttons as the bar has:
    # the floor the bar is held to is the second.
    bare_cmd = [exe["bare"], "--size", size]
    buttons_cmd = bare_cmd + ["--buttons", "10"]
    measure(bare_cmd, bare_env, workdir)
    measure(buttons_cmd, bare_env, workdir)
    app, bare, buttons = [], [], []
    for _ in range(reps):
        env, cwd = brindle_cmd()
        app.append(measure([exe["app"]], env, cwd))
        bare.append(measure(bare_cmd, bare_env, workdir))
        buttons.append(measure(buttons_cmd, bare_env, workdir))
        time.sleep(0.3)
    res = {
        "size": size, "reps": reps,
        "app_ms": statistics.median(a[0] for a in app), "bare_ms": statistics.median(b[0] for b in bare),
        "buttons_ms": statistics.median(b[0] for b in buttons),
        "app_kib": statistics.median(a[1] for a in app), "bare_kib": statistics.median(b[1] for b in bare),
        "buttons_kib": statistics.median(b[1] for b in buttons),
        "app_all_ms": [a[0] for a in app], "bare_all_ms": [b[0] for b in bare],
        "buttons_all_ms": [b[0] for b in buttons],
    }
    log(f"  start-up: {res}")
    return res


# ---------------------------------------------------------------- scaling

def scaling_bench(exe, workdir, quick):
    out = os.path.join(workdir, "scaling.json")
    args = [exe["scaling"], f"--benchmark_out={out}", "--benchmark_out_format=json"]
    if quick:
        args.append("--benchmark_min_time=0.05")
    subprocess.run(args, check=True, stdout=sys.stderr)
    with open(out) as f:
        data = json.load(f)
    families = {}
    for b in data["benchmarks"]:
        fam, arg = b["name"].split("/")[:2]
        ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        units = b["units"]
        families.setdefault(fam, []).append((int(arg), units, ms * 1e6 / units, b.get("faults", 0.0)))
    return families


# ---------------------------------------------------------------- memory

def memory_bench(exe, workdir, quick):
    """Peak resident memory above idle while a text is sent, against the text's size: a
    file of one line (the hardest case: nothing to split it at but the pieces) and a
    clipboard text, through brindle-bench-memory (the real senders into an injector that
    sends nothing)."""
    unit = "Hello (world) [x] {y} 1+2=3 ^caret ~tilde 50% done café straße € ж 日本 ".encode()
    file_sizes = [2, 20] if quick else [2, 20, 200]  # MB
    clip_sizes = [1, 10] if quick else [1, 10, 100]  # million characters

    def measure(args):
        out = subprocess.run([exe["memory"]] + args, capture_output=True, text=True, timeout=1800)
        if out.returncode != 0:
            raise RuntimeError(f"brindle-bench-memory {' '.join(args)}: {out.stderr.strip()}")
        fields = dict(kv.split("=") for kv in out.stdout.split())
        return {"idle_kib": int(fields["idle_kib"]), "peak_kib": int(fields["peak_kib"]),
                "actions": int(fields["actions"]), "seconds": float(fields["seconds"])}

    rows = {"file": [], "clipboard": []}
    for mb in file_sizes:
        path = os.path.join(workdir, f"one-line-{mb}mb.txt")
        size = mb * 1000 * 1000
        block = unit * ((1 << 20) // len(unit) + 1)
        with open(path, "wb") as f:
            written = 0
            while written + len(block) < size:
                f.write(block)
                written += len(block)
            rest = unit * ((size - written) // len(unit))
            f.write(rest + b"\n")
        try:
            r = measure(["--file", path])
        finally:
            os.remove(path)
        r["size"] = f"{mb} MB"
        rows["file"].append(r)
        log(f"  memory: file {mb} MB: {r}")
    for m in clip_sizes:
        r = measure(["--clipboard-chars", str(m * 1000 * 1000)])
        r["size"] = f"{m} M chars"
        rows["clipboard"].append(r)
        log(f"  memory: clipboard {m} M chars: {r}")
    return rows


def memory_report(rows):
    lines = ["### Memory of a send against the size of its text (peak resident memory above idle)", "",
             "A file of one line, and a clipboard text (held before the send, as the bar holds it), "
             "through the real senders into an injector that sends nothing.", "",
             "| Text | sizes | peak above idle | largest ÷ smallest | keys parsed per second |", "|---|---|---|---|---|"]
    checks = []
    for kind, title in (("file", "one-line file"), ("clipboard", "clipboard text")):
        pts = rows.get(kind) or []
        if not pts:
            continue
        above = [max(p["peak_kib"] - p["idle_kib"], 1) / 1024 for p in pts]
        growth = above[-1] / above[0]
        rate = pts[-1]["actions"] / pts[-1]["seconds"] if pts[-1]["seconds"] else 0
        lines.append(f"| {title} | {' / '.join(p['size'] for p in pts)} | "
                     f"{' / '.join(f'{a:.1f}' for a in above)} MiB | {growth:.2f} | {rate:,.0f} |")
        checks.append((f"{title}: memory does not grow with the text", growth <= 2.0, f"{growth:.2f}"))
        if kind == "file":
            checks.append((f"{pts[-1]['size']} one-line file: under 64 MiB above idle", above[-1] < 64,
                           f"{above[-1]:.1f} MiB"))
    lines.append("")
    return lines, checks


# ---------------------------------------------------------------- command line

def remote_bench(exe, workdir, reps):
    """The time from `brindledeck --send 1` (as a key the desktop binds to it starts it) to
    the first key at the target, beside a click on the same button (`xdotool click`, the
    pointer already on it). Both start a process, as a key binding or a click tool does;
    the two alternate against the same bar and target, on a session bus of the run's own."""
    brindle = os.path.abspath(exe["app"])
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            f"--address=unix:path={workdir}/remote-bus"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    app = target = None
    try:
        address = bus.stdout.readline().strip()
        target = Target("xlib", exe, workdir, "remote")
        profile = tempfile.mkdtemp(dir=workdir, prefix="remote-")
        os.makedirs(os.path.join(profile, "config", "BrindleDeck"))
        os.makedirs(os.path.join(profile, "runtime"), mode=0o700)
        with open(os.path.join(profile, "config", "BrindleDeck", "BrindleDeck.conf"), "w") as f:
            # The bar to the right of the target (600x400+50+50), so that both stay in sight.
            f.write(f"[Other]\nTarget={target.title}\n[Window]\nX=11250\nY=1500\nWidth=2700\nHeight=3660\n"
                    "[Buttons]\nNumber=2\nCap0=One\nText0=x\nCap1=Two\nText1=y\n")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(profile, "config"),
                   XDG_RUNTIME_DIR=os.path.join(profile, "runtime"), DBUS_SESSION_BUS_ADDRESS=address)
        env.pop("QT_QPA_PLATFORM", None)
        app = subprocess.Popen([brindle], env=env, cwd=profile, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

        def command(*args):
            return subprocess.run([brindle, *args], env=env, capture_output=True, timeout=30)

        deadline = time.time() + 20
        while command("--list").returncode != 0:
            if time.time() > deadline or app.poll() is not None:
                raise RuntimeError("the bar did not answer on the bus")
            time.sleep(0.2)
        bar = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name",
                              "^Brindle Deck$"], capture_output=True, text=True).stdout.split()
        if not bar:
            raise RuntimeError("the bar's window is not there")
        info = subprocess.run(["xwininfo", "-id", bar[0]], capture_output=True, text=True).stdout
        field = lambda name: int(re.search(name + r":\s*(-?\d+)", info).group(1))
        # Button 1 of 2, which run top to bottom below the 27-pixel toolbar.
        x = field("Absolute upper-left X") + field("Width") // 2
        y = field("Absolute upper-left Y") + 27 + (field("Height") - 27) // 4

        def first_key(start):
            before = target.size()
            t0 = time.monotonic()
            proc = start()
            while target.size() == before:
                if time.monotonic() - t0 > 10:
                    proc.kill()
                    raise RuntimeError("no key arrived")
                time.sleep(0.0005)
            elapsed = time.monotonic() - t0
            proc.wait()
            deadline = time.monotonic() + 5
            while target.size() < before + 2 and time.monotonic() < deadline:  # the macro and its Enter
                time.sleep(0.01)
            time.sleep(0.3)
            return elapsed * 1000

        def by_command():
            return subprocess.Popen([brindle, "--send", "1"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        def by_click():
            return subprocess.Popen(["xdotool", "click", "1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # The pointer rests on the button from here on ("mousemove --sync" would wait forever
        # for a move to where it already is).
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], capture_output=True, timeout=5)
        deadline = time.time() + 5
        while f"x:{x} y:{y} " not in subprocess.run(["xdotool", "getmouselocation"], capture_output=True,
                                                    text=True).stdout + " ":
            if time.time() > deadline:
                raise RuntimeError("the pointer did not move onto the button")
            time.sleep(0.05)
        commands, clicks, alone = [], [], []
        for i in range(reps):
            for way in (("command", "click") if i % 2 == 0 else ("click", "command")):
                if way == "command":
                    commands.append(first_key(by_command))
                else:
                    clicks.append(first_key(by_click))
            t0 = time.monotonic()
            command("--list")
            alone.append((time.monotonic() - t0) * 1000)
        expected = "x\n" * (2 * reps)
        res = {"reps": reps, "command_ms": statistics.median(commands), "click_ms": statistics.median(clicks),
               "list_ms": statistics.median(alone), "command_all_ms": commands, "click_all_ms": clicks,
               "exact": target.text() == expected}
        log(f"  command line: {res}")
        return res
    finally:
        if app:
            app.terminate()
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        if target:
            target.close()
        bus.terminate()
        bus.wait()


def remote_report(r):
    lines = [f"### A command against a click (median of {r['reps']} each, alternated; to the first key at the "
             "target)", "",
             "| `brindledeck --send 1` | `xdotool click` on button 1 | command ÷ click "
             "| `brindledeck --list` start to exit |", "|---|---|---|---|",
             f"| {r['command_ms']:.0f} ms | {r['click_ms']:.0f} ms | {r['command_ms'] / r['click_ms']:.2f}x "
             f"| {r['list_ms']:.0f} ms |", ""]
    checks = [("command line: every macro typed exactly once", r["exact"], "yes" if r["exact"] else "no")]
    return lines, checks


# ---------------------------------------------------------------- report

def fmt_run(r):
    if r is None:
        return "n/a"
    if r.get("failed"):
        return r["failed"]
    lost = f"{r['errors']} lost/changed"
    if r["timed_out"]:
        return f"timed out, {r['chars']:,} of {r['of']:,}; {r['cps']:,.0f} char/s; {lost}"
    return f"{r['cps']:,.0f} char/s; {lost}"


def ratio(a, b):
    return f"{a / b:.1f}x" if a and b else "n/a"


def report(typing, startup, scaling, prose=None, memory=None, remote=None, browsers=None):
    lines = []
    checks = []
    if typing:
        lines += ["### Typing (char/s over the whole file, as recorded by the target)", "",
                  "| Input | Target | Brindle Deck (SendTextFile) | xdotool --delay 0 | xdotool (default delay) "
                  "| raw XTest floor | Brindle ÷ xdotool -d0 | Brindle ÷ xdotool | floor ÷ Brindle |",
                  "|---|---|---|---|---|---|---|---|---|"]
        for row in typing:
            rr = row["runs"]
            b, d0, dd, fl = rr["brindle"], rr.get("xdotool-d0"), rr.get("xdotool"), rr.get("floor")
            lines.append(f"| {row['input']} | {row['target']} | {fmt_run(b)} | {fmt_run(d0)} | {fmt_run(dd)} | "
                         f"{fmt_run(fl)} | {ratio(b['cps'], d0['cps'])} | {ratio(b['cps'], dd['cps'])} | "
                         f"{ratio(fl['cps'], b['cps']) if fl else 'n/a'} |")
            tgt = f"{row['input']} → {row['target']}"
            checks.append((f"{tgt}: nothing lost or changed", b["errors"] == 0 and b["chars"] == b["of"],
                           f"{b['errors']} lost/changed, {b['chars']} of {b['of']}"))
            if row["input"] == "ascii":
                checks.append((f"{tgt}: ≥ 5x xdotool --delay 0", b["cps"] >= 5 * d0["cps"],
                               ratio(b["cps"], d0["cps"])))
                checks.append((f"{tgt}: within 3x of the XTest floor", fl["cps"] <= 3 * b["cps"],
                               f"floor is {ratio(fl['cps'], b['cps'])}"))
            else:
                if d0.get("failed"):
                    checks.append((f"{tgt}: at least as fast as xdotool --delay 0", None, d0["failed"]))
                else:
                    checks.append((f"{tgt}: at least as fast as xdotool --delay 0", b["cps"] >= d0["cps"],
                                   ratio(b["cps"], d0["cps"])))
        lines.append("")
    if prose:
        prose_lines, prose_checks = prose_report(prose)
        lines += prose_lines
        checks += prose_checks
    if startup:
        s = startup
        lines += [f"### Start-up and memory (median of {s['reps']} runs; window {s['size']})", "",
                  "| | Brindle Deck (10 buttons) | bare Qt window, ten buttons | ratio / difference "
                  "| bare Qt window, empty | ratio / difference |", "|---|---|---|---|---|---|",
                  f"| exec → first paint | {s['app_ms']:.0f} ms | {s['buttons_ms']:.0f} ms | "
                  f"{s['app_ms'] / s['buttons_ms']:.2f}x | {s['bare_ms']:.0f} ms | {s['app_ms'] / s['bare_ms']:.2f}x |",
                  f"| peak RSS (VmHWM) | {s['app_kib'] / 1024:.1f} MiB | {s['buttons_kib'] / 1024:.1f} MiB | "
                  f"+{(s['app_kib'] - s['buttons_kib']) / 1024:.1f} MiB | {s['bare_kib'] / 1024:.1f} MiB | "
                  f"+{(s['app_kib'] - s['bare_kib']) / 1024:.1f} MiB |", ""]
        checks.append(("start-up within 1.3x of a bare Qt window with ten buttons",
                       s["app_ms"] <= 1.3 * s["buttons_ms"], f"{s['app_ms'] / s['buttons_ms']:.2f}x"))
        checks.append(("peak memory within 5 MiB of a bare Qt window with ten buttons",
                       s["app_kib"] - s["buttons_kib"] <= 5 * 1024,
                       f"+{(s['app_kib'] - s['buttons_kib']) / 1024:.1f} MiB"))
    if scaling:
        names = {"BM_EscapeKeys": ("escaping a text", "MiB", "ns/char"),
                 "BM_ParseKeyString": ("parsing a key string", "KiB of text", "ns/byte"),
                 "BM_BookSave": ("saving an address book", "entries", "µs/entry"),
                 "BM_BookLoad": ("loading an address book", "entries", "µs/entry"),
                 "BM_SettingsTooLong": ("reading and writing settings with a caption too long", "MiB",
                                        "µs/MiB")}
        lines += ["### Scaling (Google Benchmark; time per unit at each size)", "",
                  "| What | sizes | time per unit | largest ÷ smallest | largest ÷ next largest "
                  "| page faults a call (smallest / largest) |",
                  "|---|---|---|---|---|---|"]
        for fam, pts in scaling.items():
            title, unit, per = names.get(fam, (fam, "", "ns/unit"))
            scale = 1e-3 if per.startswith("µs") else 1.0
            cells = " / ".join(f"{p[2] * scale:.3g}" for p in pts)
            flat = pts[-1][2] / pts[0][2]
            # A step once the data outgrows the caches shows in the first ratio; growth that
            # goes on shows in the second as well.
            step = pts[-1][2] / pts[-2][2] if len(pts) > 1 else 1.0
            lines.append(f"| {title} | {' / '.join(f'{p[0]:,}' for p in pts)} {unit} | {cells} {per} | {flat:.2f} "
                         f"| {step:.2f} | {pts[0][3]:,.0f} / {pts[-1][3]:,.0f} |")
            checks.append((f"{title} scales linearly", flat <= 1.5, f"{flat:.2f}"))
        lines.append("")
    if memory:
        memory_lines, memory_checks = memory_report(memory)
        lines += memory_lines
        checks += memory_checks
    if browsers:
        from browsers import browser_report
        browser_lines, browser_checks = browser_report(browsers, "X11")
        lines += browser_lines
        checks += browser_checks
    if remote:
        remote_lines, remote_checks = remote_report(remote)
        lines += remote_lines
        checks += remote_checks
    if checks:
        lines += ["### Targets", "", "| Target | Result | Measured |", "|---|---|---|"]
        for what, ok, measured in checks:
            verdict = "not measured" if ok is None else ("met" if ok else "**missed**")
            lines.append(f"| {what} | {verdict} | {measured} |")
        lines.append("")
    return "\n".join(lines)


def x11_browser_bench(exe, workdir, quick):
    """Chromium and Firefox as X11 windows under openbox, one start per row."""
    from browsers import browser_rows

    def find(part):
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", re.escape(part)],
                             capture_output=True, text=True, timeout=5).stdout.split()
        if not wid:
            return None
        title = subprocess.run(["xdotool", "getwindowname", wid[0]], capture_output=True, text=True).stdout.strip()
        return wid[0], title

    def activate(wid):
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True, timeout=3)

    size = 4 * 1024 if quick else 16 * 1024
    inputs = {"ascii": ascii_input(size), "non-US": nonus_input(size // 2)}
    return browser_rows(exe["browser"], inputs, workdir, "x11", find, activate,
                        lambda title, path: [exe["send"], "--title", title, "--file", path])


def machine():
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = ""
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    except OSError:
        pass
    uname = " ".join([platform.system(), platform.release(), platform.machine()])
    return f"{uname}; {os.cpu_count()} CPUs ({cpu}); {mem} memory"


def write_readme(path, table, command):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    stamp = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    block = (f"{BEGIN}\nLatest run: {stamp}, `{command}`, on {machine()}.\n\n{table}\n{END}")
    if BEGIN in text and END in text:
        text = text[: text.index(BEGIN)] + block + text[text.index(END) + len(END):]
    else:
        text += "\n" + block + "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--readme")
    ap.add_argument("--command", default="scripts/bench.sh")
    ap.add_argument("--quick", action="store_true", help="shorter timeouts and fewer repetitions")
    ap.add_argument("--only", choices=["typing", "prose", "startup", "scaling", "memory", "remote", "browsers"],
                    action="append")
    args = ap.parse_args()
    b = args.build
    exe = {"send": f"{b}/bench/brindle-bench-send", "xtest": f"{b}/bench/brindle-bench-xtest",
           "bare": f"{b}/bench/brindle-bench-bareqt", "firstpaint": f"{b}/bench/brindle-bench-firstpaint",
           "scaling": f"{b}/bench/brindle-bench-scaling", "app": f"{b}/src/app/brindledeck"}
    exe["memory"] = f"{b}/bench/brindle-bench-memory"
    for kind in ("xlib", "qt"):
        for sub in ("bench", "tests/e2e"):
            p = f"{b}/{sub}/brindle-{kind}-target"
            if os.path.exists(p):
                exe[kind] = p
    for sub in ("bench", "tests/e2e"):
        if os.path.exists(f"{b}/{sub}/brindle-browser-target"):
            exe["browser"] = f"{b}/{sub}/brindle-browser-target"
    only = set(args.only or ["typing", "prose", "startup", "scaling", "memory", "remote", "browsers"])
    workdir = tempfile.mkdtemp(prefix="brindle-bench-")
    try:
        typing = startup = scaling = prose = remote = None
        if "startup" in only:
            log("start-up ...")
            startup = startup_bench(exe, workdir, 5 if args.quick else 9)
        if "scaling" in only:
            log("scaling ...")
            scaling = scaling_bench(exe, workdir, args.quick)
        if "typing" in only:
            log("typing ...")
            typing = typing_bench(exe, workdir, args.quick)
        if "prose" in only:
            log("prose ...")
            prose = prose_bench(exe, workdir)
        memory = None
        if "memory" in only:
            log("memory ...")
            memory = memory_bench(exe, workdir, args.quick)
        if "remote" in only:
            log("command line ...")
            remote = remote_bench(exe, workdir, 5 if args.quick else 15)
        browsers = None
        if "browsers" in only:
            log("browsers ...")
            browsers = x11_browser_bench(exe, workdir, args.quick)
        table = report(typing, startup, scaling, prose, memory, remote, browsers)
        print(table)
        if args.readme:
            write_readme(args.readme, table, args.command)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
