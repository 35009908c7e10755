# A registry on a free loopback port for install tests: packuments and tarballs made from the
# packages described in a JSON file, with answers that go wrong on purpose. Prints the port.
#   packages.json: {"name": {"version": "1.0.0", "files": {"path": "text"}, "scripts": {...}, "main", "style", "bin", "directories",
#                    "random_files": {"path": size}, "dependencies": {...}, "peerDependencies": {...}, "optionalDependencies": {...},
#                    "hostile": "dotdot" | "absolute" | "symlink" | "symlink-absolute" | "hardlink" | "through-symlink",
#                    "integrity": "bad" | "none", "answer": "500-once" | "500" | "cut" | "cut-every-other" | "refused" | "changes" | "slow" | "late" | "404",
#                    "watch": "folder", "document": "500-once" | "500" | "cut-once" | "cut" | "late"}}
#   ("answer" is the tarball's; "document" the package document's. "changes": every download after
#   the first gets other bytes, as a republished tarball would. "random_files" are that many bytes
#   that do not compress, the same on every start. "slow": the tarball in chunks of 64 KiB without
#   a length (chunked), a short pause after each; with "watch", the second half is held back until
#   a folder "<name>@*" in that folder (or in a folder inside it) holds a package.json (at most 10 s): whether one did is what
#   GET /-/overlap/<name> answers, "seen" or "unseen". "late": the whole tarball, or document, after a second.)
# GET /-/hits/<name> answers "<document requests> <tarball requests>" for that package.
#   A package with several versions: {"name": {"versions": {"1.0.0": {...}, "2.0.0": {...}},
#   "latest": "2.0.0"}}, each version described as above (without "answer"); "tags": {"canary": "2.0.0"}
#   adds dist-tags.
# With a certificate and its key after the JSON file, it serves HTTPS (its tarball URLs too).
import hashlib, base64, glob, io, json, os, random, socket, ssl, sys, tarfile, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

spec = json.load(open(sys.argv[1]))
tarballs = {}
seen = {}
documents_seen = {}
overlap = {}

def tarball(name, info):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        def add(path, data=b"", kind=tarfile.REGTYPE, link="", mode=0o644):
            entry = tarfile.TarInfo(path)
            entry.size = len(data)
            entry.type = kind
            entry.linkname = link
            entry.mode = mode
            tar.addfile(entry, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
        manifest = {"name": name, "version": info["version"]}
        for key in ("scripts", "dependencies", "peerDependencies", "optionalDependencies", "bin", "directories", "os", "cpu", "main", "style"):
            if key in info:
                manifest[key] = info[key]
        add("package/package.json", json.dumps(manifest).encode())
        for path, text in info.get("files", {}).items():
            add("package/" + path, text.encode(), mode=0o755 if text.startswith("#!") else 0o644)
        for path, size in info.get("random_files", {}).items():
            add("package/" + path, random.Random(name + "/" + path).randbytes(size))
        hostile = info.get("hostile")
        if hostile == "dotdot":
            add("package/../../escaped.txt", b"out")
        elif hostile == "absolute":
            add("/tmp/kiv-install-test-escaped.txt", b"out")
        elif hostile == "symlink":
            add("package/evil", kind=tarfile.SYMTYPE, link="../../../../etc/passwd")
        elif hostile == "symlink-absolute":
            add("package/evil", kind=tarfile.SYMTYPE, link="/etc/passwd")
        elif hostile == "hardlink":
            add("package/evil", kind=tarfile.LNKTYPE, link="/etc/passwd")
        elif hostile == "through-symlink":
            # A link to a folder outside, then a file written through it.
            add("package/out", kind=tarfile.SYMTYPE, link="../../../../tmp")
            add("package/out/kiv-install-test-through.txt", b"out")
    return out.getvalue()

# The versions of each package, in the order given; one-version packages are their own entry.
versions = {name: [dict(v, version=k) for k, v in info["versions"].items()] if "versions" in info else [info]
            for name, info in spec.items()}
for name, info in spec.items():
    if "versions" in info:
        for entry in versions[name]:
            tarballs[(name, entry["version"])] = tarball(name, entry)
    else:
        tarballs[name] = tarball(name, info)
changed = {name: tarball(name, dict(info, files=dict(info.get("files", {}), **{"changed.txt": "other bytes"})))
           for name, info in spec.items() if info.get("answer") == "changes"}

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def cut(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        self.connection.shutdown(socket.SHUT_RDWR)
        self.close_connection = True

    def slow(self, name, body, watch):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        half = len(body) // 2
        step = 64 * 1024
        for at in range(0, len(body), step):
            if watch and at <= half < at + step:
                # Unpacked in the folder, or in a folder of the install's own inside it.
                patterns = [os.path.join(watch, *inner, glob.escape(name) + "@*", "package.json") for inner in ((), ("*",), (".*",))]
                found = lambda: any(glob.glob(pattern) for pattern in patterns)
                deadline = time.monotonic() + 10
                while not found() and time.monotonic() < deadline:
                    time.sleep(0.02)
                overlap[name] = "seen" if found() else "unseen"
            chunk = body[at:at + step]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.flush()
            time.sleep(0.002)
        self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        path = self.path.replace("%2f", "/").replace("%2F", "/")
        if path.startswith("/-/hits/"):
            name = path[len("/-/hits/"):]
            return self.send(200, b"%d %d" % (documents_seen.get(name, 0), seen.get(name, 0)))
        if path.startswith("/-/overlap/"):
            return self.send(200, overlap.get(path[len("/-/overlap/"):], "unasked").encode())
        if "/-/" in path:
            name = path[1:path.index("/-/")]
            info = spec.get(name)
            if info is None:
                return self.send(404, b"{}")
            if "versions" in info:
                wanted = path.rsplit("-", 1)[1][:-len(".tgz")]
                data = tarballs.get((name, wanted))
                return self.send(200, data) if data else self.send(404, b"{}")
            count = seen.get(name, 0)
            seen[name] = count + 1
            answer = info.get("answer")
            if answer == "500" or (answer == "500-once" and count == 0):
                return self.send(500, b"busy")
            if answer == "404":
                return self.send(404, b"{}")
            if answer == "late":
                time.sleep(1)
            if answer == "changes" and count > 0:
                return self.send(200, changed[name])
            if answer == "cut" or (answer == "cut-every-other" and count % 2 == 0):
                return self.cut(tarballs[name])
            if answer == "slow":
                return self.slow(name, tarballs[name], info.get("watch"))
            return self.send(200, tarballs[name])
        name = path[1:]
        info = spec.get(name)
        if info is None:
            return self.send(404, b'{"error":"Not found"}')
        count = documents_seen.get(name, 0)
        documents_seen[name] = count + 1
        document_answer = info.get("document")
        if document_answer == "500" or (document_answer == "500-once" and count == 0):
            return self.send(500, b'{"error":"busy"}')
        host = "127.0.0.1:1" if info.get("answer") == "refused" else "127.0.0.1:%d" % port
        unscoped = name.split("/")[-1]
        document = {"name": name, "dist-tags": {"latest": info.get("latest", info.get("version"))}, "versions": {}}
        document["dist-tags"].update(info.get("tags", {}))
        for entry in versions[name]:
            data = tarballs[(name, entry["version"])] if "versions" in info else tarballs[name]
            integrity = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
            if entry.get("integrity") == "bad":
                integrity = "sha512-" + base64.b64encode(hashlib.sha512(b"other bytes").digest()).decode()
            version = {"name": name, "version": entry["version"], "dependencies": entry.get("dependencies", {}),
                       "dist": {"tarball": "%s://%s/%s/-/%s-%s.tgz" % (scheme, host, name, unscoped, entry["version"]), "integrity": integrity}}
            if entry.get("integrity") == "none":
                del version["dist"]["integrity"]
            # As the public registry's documents do, the executables are given too.
            for key in ("peerDependencies", "optionalDependencies", "os", "cpu", "bin", "directories"):
                if key in entry:
                    version[key] = entry[key]
            if "scripts" in entry:
                version["hasInstallScript"] = True
            document["versions"][entry["version"]] = version
        body = json.dumps(document).encode()
        if document_answer == "late":
            time.sleep(1)
        if document_answer == "cut" or (document_answer == "cut-once" and count == 0):
            return self.cut(body)
        self.send(200, body)

# An install opens dozens of connections at once; with the default backlog of 5 the kernel drops
# the surplus, and each retried connection waits a second or more.
ThreadingHTTPServer.request_queue_size = 256
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
port = server.server_address[1]
scheme = "http"
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    scheme = "https"
print(port, flush=True)
server.serve_forever()
