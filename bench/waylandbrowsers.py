"""Chromium and Firefox as benchmark targets: a chat page (a text box; Enter sends its text
and clears it) served by a collector on 127.0.0.1 that writes each message to a file, a
line each, so that a browser is measured like the other file targets. Both run as native
Wayland windows with fresh profiles."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time

from run import FileTarget

TITLE = "Brindle Bench Chat"

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>%s</title></head>
<body><textarea id="box" autofocus rows="4" cols="80"></textarea><script>
const box = document.getElementById('box');
let queue = Promise.resolve();
function post(path, body) {
  queue = queue.then(() => fetch(path, {method: 'POST', headers: {'Content-Type': 'text/plain;charset=utf-8'},
                                         body: body}));
}
box.addEventListener('keydown', e => {
  if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); post('/message', box.value); box.value = ''; }
});
window.onload = () => { box.focus(); post('/loaded', ''); };
</script></body></html>""" % TITLE


class _Collector(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, out):
        self.out = out
        self.loads = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), _Handler)


class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with self.server.lock:
            if self.path == "/message":
                with open(self.server.out, "ab") as f:
                    f.write(data + b"\n")
            elif self.path == "/loaded":
                self.server.loads += 1
        self.send_response(204)
        self.end_headers()


class BrowserTarget(FileTarget):
    def __init__(self, browser, workdir, tag):
        self.kind = browser
        self.title = TITLE
        self.out = os.path.join(workdir, f"{browser}-{tag}.out")
        open(self.out, "wb").close()
        self.server = _Collector(self.out)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.profile = tempfile.mkdtemp(prefix=f"brindle-bench-{browser}-")
        env = dict(os.environ, HOME=self.profile)
        if browser == "chromium":
            cmd = ["chromium", "--ozone-platform=wayland", f"--user-data-dir={self.profile}", "--no-first-run",
                   "--no-default-browser-check", "--disable-background-networking", "--disable-gpu",
                   "--password-store=basic", url]
            if os.geteuid() == 0:
                cmd.insert(1, "--no-sandbox")
        else:
            env["MOZ_ENABLE_WAYLAND"] = "1"
            cmd = ["firefox-esr", "--no-remote", "--profile", self.profile, url]
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 90
        while time.time() < deadline and self.server.loads == 0:
            time.sleep(0.1)
        if self.server.loads == 0:
            self.close()
            raise RuntimeError(f"{browser} did not load the page")
        time.sleep(1.5)

    def activate(self):
        pass  # the sender brings the window to the front by its title

    def close(self):
        super().close()
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.profile, ignore_errors=True)


def emoji_input(lines):
    """Lines of chat with emoji, sequences and flags among words."""
    words = ["ok 👍", "🎉 party", "👍🏽 sure", "👨‍👩‍👧 family", "🇩🇪🇯🇵", "❤️ thanks", "😀😃😄", "done ✓"]
    return "".join(" ".join(words[(i + k) % len(words)] for k in range(6)) + "\n" for i in range(lines))


def browser_rows(send_command, inputs, workdir, type_once, log, timeout=300):
    """Types each input with `send_command(path)` into Chromium and Firefox; a row each.
    Each browser is started once for all inputs: Chromium 156 dies at start (a segmentation
    fault) in a sway whose last used keyboard was a virtual one that has gone since, as the
    sender's has once it exits."""
    paths = {}
    for name, text in inputs.items():
        paths[name] = os.path.join(workdir, f"browser-{name}.txt")
        with open(paths[name], "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    rows = []
    for tag, browser in enumerate(("chromium", "firefox")):
        if not shutil.which("chromium" if browser == "chromium" else "firefox-esr"):
            continue
        target = BrowserTarget(browser, workdir, tag)
        try:
            for name, text in inputs.items():
                open(target.out, "wb").close()
                loads = target.server.loads
                r = type_once("brindle", send_command(paths[name]), target, text, timeout, settle=4.0)
                r["reloads"] = target.server.loads - loads
                log(f"  {name:6} {browser:8} {r['chars']}/{r['of']} chars in {r['seconds']:.2f} s"
                    f" = {r['cps']:.0f} char/s, {r['errors']} lost or changed, {r['reloads']} reloads")
                rows.append({"input": name, "target": browser, "brindle": r})
        finally:
            target.close()
    return rows


def print_browser_table(rows):
    print()
    print("| input | browser | Brindle Deck | page reloads |")
    print("|---|---|---|---|")
    for row in rows:
        r = row["brindle"]
        cell = f"{r['cps']:.0f} char/s, {r['errors']} lost/changed" + (" (timed out)" if r["timed_out"] else "")
        print(f"| {row['input']} ({r['of']} chars) | {row['target']} | {cell} | {r['reloads']} |")
