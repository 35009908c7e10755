#!/usr/bin/env bash
# `kiv file.md` renders the document for the terminal. Under a pseudo-terminal that takes kitty
# graphics, pictures go out as file transmissions: local images by their normalised absolute path,
# remote ones fetched once each into temporary files; piped output fetches nothing. The terminal is
# asked (and answers, or not) when the environment does not say.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec python3 - "$KIV" "$work" <<'PY'
import base64, http.server, os, pty, re, select, subprocess, sys, threading, time
kiv, work = sys.argv[1], sys.argv[2]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)

requests = []
class Images(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        requests.append(self.path)
        body = {"/a.png": b"PNG-A" * 100, "/b.jpeg": b"JPEG-B" * 50, "/empty.png": b""}.get(self.path)
        if body is None:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Images)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = f"http://127.0.0.1:{server.server_address[1]}"

docs = os.path.join(work, "docs")
os.makedirs(os.path.join(docs, "x"))
open(os.path.join(docs, "pic.png"), "wb").write(b"local")
open(os.path.join(docs, "doc.md"), "w").write(f"""# Pictures

![one]({base}/a.png) and again ![one again]({base}/a.png)

![two]({base}/b.jpeg)

![gone]({base}/missing.png) ![blank]({base}/empty.png)

![local](pic.png) ![up](x/../pic.png) ![encoded](p%69c.png) ![nofile](nope.png)

| cell |
| --- |
| ![in a cell](pic.png) |
""")
tmp = os.path.join(work, "tmp")
os.makedirs(tmp)

def run_pty(env_extra, answer=None):
    env = {k: v for k, v in os.environ.items() if k not in ("KITTY_WINDOW_ID", "GHOSTTY_RESOURCES_DIR", "TERM_PROGRAM", "NO_COLOR", "COLUMNS", "KIV_DISABLE_KITTY_PROBE")}
    env.update({"TMPDIR": tmp, "KIV_TMPDIR": tmp})
    env.update(env_extra)
    master, slave = pty.openpty()
    child = subprocess.Popen([kiv, "docs/doc.md"], cwd=work, env=env, stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    out = b""
    answered = False
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        if answer and not answered and b"\x1b_Gi=31," in out:
            os.write(master, answer)
            answered = True
    child.wait(timeout=20)
    os.close(master)
    return child.returncode, out

def pictures(out):
    return [base64.b64decode(m.group(1)).decode() for m in re.finditer(rb"\x1b_Ga=T,t=f,f=100,q=2;([A-Za-z0-9+/=]*)\x1b\\", out)]

# A kitty terminal named by TERM: no probe, pictures.
status, out = run_pty({"TERM": "xterm-kitty"})
check(status == 0, f"viewer status {status}")
shown = pictures(out)
local = os.path.join(docs, "pic.png")
fetched = sorted(os.listdir(tmp))
check(shown.count(local) == 3, f"local pictures by absolute path: {shown}")
check(len(fetched) == 2 and any(f.endswith(".png") for f in fetched) and any(f.endswith(".jpg") for f in fetched), f"temporary files: {fetched}")
check(all(re.fullmatch(r"kiv-md-[0-9a-f]+\.(png|jpg)", f) for f in fetched), f"temporary names: {fetched}")
contents = {open(os.path.join(tmp, f), "rb").read() for f in fetched}
check(contents == {b"PNG-A" * 100, b"JPEG-B" * 50}, "fetched bytes")
check({p for p in shown if p.startswith(tmp)} == {os.path.join(tmp, f) for f in fetched}, f"remote pictures from the fetched files: {shown}")
check(shown.count([os.path.join(tmp, f) for f in fetched if f.endswith(".png")][0]) == 2 if fetched else False, "one file serves both uses of a URL")
check(sorted(requests) == ["/a.png", "/b.jpeg", "/empty.png", "/missing.png"], f"one request per URL: {requests}")
text = out.decode("utf-8", "replace")
for label in ("gone", "blank", "nofile", "in a cell"):
    check(label in text, f"text form for {label}")
check(b"\x1b[" in out, "colours in a terminal")

# Piped: nothing fetched, no pictures, no colours.
for f in os.listdir(tmp):
    os.unlink(os.path.join(tmp, f))
requests.clear()
env = dict(os.environ, TERM="xterm-kitty", TMPDIR=tmp, KIV_TMPDIR=tmp)
piped = subprocess.run([kiv, "docs/doc.md"], cwd=work, env=env, capture_output=True)
check(piped.returncode == 0 and b"\x1b" not in piped.stdout and b"[img] one" in piped.stdout, "piped output is plain")
check(requests == [] and os.listdir(tmp) == [], f"piped output fetches nothing: {requests}")

# The environment decides no; then the terminal is asked: it answers yes, or says nothing.
for extra, answer, want in [
    ({"TERM": "dumb", "KITTY_WINDOW_ID": "1"}, None, False),
    ({"TERM": "xterm-256color", "KIV_DISABLE_KITTY_PROBE": ""}, b"\x1b_Gi=31;OK\x1b\\", False),
    ({"TERM": "xterm-256color"}, b"\x1b_Gi=31;OK\x1b\\", True),
    ({"TERM": "xterm-256color"}, None, False),
    ({"TERM": "xterm-256color", "TERM_PROGRAM": "WezTerm"}, None, True),
]:
    status, out = run_pty(extra, answer)
    asked = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" in out
    check(status == 0 and (local in pictures(out)) == want, f"{extra} answer={answer!r}: pictures {pictures(out)}")
    check(asked == ("TERM_PROGRAM" not in extra and "KIV_DISABLE_KITTY_PROBE" not in extra and extra["TERM"] != "dumb"), f"{extra}: probe sent {asked}")

# COLUMNS: a number from 1 to 65,535, else 80 when piped.
long = " ".join(["word"] * 60)
open(os.path.join(work, "long.md"), "w").write(long + "\n")
for value, width in [("40", 40), ("+40", 40), ("1_00", 100), ("0", 80), ("-80", 80), ("100_", 80), ("_100", 80), ("4x", 80), ("65536", 80)]:
    lines = subprocess.run([kiv, "long.md"], cwd=work, env=dict(os.environ, COLUMNS=value), capture_output=True, text=True).stdout.splitlines()
    widest = max(len(l) for l in lines)
    check(width - 5 <= widest <= width, f"COLUMNS={value}: widest line {widest}, want about {width}")

# Errors: a folder given as the document, and too deep a document.
os.makedirs(os.path.join(work, "dir.md"))
bad = subprocess.run([kiv, "dir.md"], cwd=work, capture_output=True, text=True)
check(bad.returncode == 1 and bad.stderr.startswith("error: "), f"unreadable document: {bad.returncode} {bad.stderr!r}")
server.shutdown()
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
PY
