#!/usr/bin/env bash
# kiv create owner/repo: the repository's archive from the GitHub API (a local HTTPS stand-in
# named by GITHUB_API_DOMAIN) unpacked without its top folder into ./repo or the destination given,
# package.json renamed; files already there that the archive holds are refused unless --force;
# a missing repository, a rate limit and a wrong answer end with their messages.
set -uo pipefail
work=$(mktemp -d)
trap 'kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
export NO_COLOR=1 HOME="$work/home" KIV_INSTALL_CACHE_DIR="$work/kiv-cache" NODE_TLS_REJECT_UNAUTHORIZED=0
mkdir -p "$HOME"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj /CN=localhost 2>/dev/null || exit 1
cat > server.py <<'PY'
import http.server, io, ssl, sys, tarfile
def archive(hostile):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        def add(path, data=None):
            entry = tarfile.TarInfo(path)
            if data is None:
                entry.type = tarfile.DIRTYPE
                entry.mode = 0o755
                tar.addfile(entry)
            else:
                entry.size = len(data)
                entry.mode = 0o644
                tar.addfile(entry, io.BytesIO(data))
        add("owner-repo-1a2b3c/")
        add("owner-repo-1a2b3c/package.json", b'{"name": "the-template", "version": "0.1.0"}\n')
        add("owner-repo-1a2b3c/README.md", b"# template\n")
        add("owner-repo-1a2b3c/src/")
        add("owner-repo-1a2b3c/src/index.ts", b"export const answer = 42;\n")
        if hostile:
            add("owner-repo-1a2b3c/../escape.txt", b"outside\n")
    return out.getvalue()
body, hostile = archive(False), archive(True)
seen = []
class Api(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        seen.append((self.path, self.headers.get("Authorization")))
        answers = {"/repos/owner/repo/tarball": (200, "application/x-gzip", body),
                   "/repos/owner/hostile/tarball": (200, "application/x-gzip", hostile),
                   "/repos/owner/limited/tarball": (403, "text/plain", b"rate"),
                   "/repos/owner/odd/tarball": (200, "text/plain", b"hello")}
        status, kind, data = answers.get(self.path, (404, "text/plain", b"Not Found"))
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        with open("requests.log", "a") as log:
            log.write(f"{self.path} {self.headers.get('Authorization')}\n")
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Api)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("cert.pem", "key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 server.py > port &
server_pid=$!
for _ in $(seq 50); do [ -s port ] && break; sleep 0.1; done
export GITHUB_API_DOMAIN="127.0.0.1:$(cat port)"

out=$(GITHUB_TOKEN=secret-token "$KIV" create owner/repo --no-install --no-git 2>&1) || fail "kiv create owner/repo: $out"
[ "$(cd repo 2>/dev/null && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./README.md ./package.json ./src ./src/index.ts " ] \
  || fail "unpacked files: $(cd repo 2>/dev/null && find . | sort | tr '\n' ' ')"
grep -q '"name": "repo"' repo/package.json || fail "package.json not renamed: $(cat repo/package.json)"
grep -q "/repos/owner/repo/tarball Bearer secret-token" requests.log || fail "no token sent: $(cat requests.log)"
out=$("$KIV" create https://github.com/owner/repo/tree/main app --no-install --no-git --verbose 2>&1) || fail "web address: $out"
[ -f app/src/index.ts ] && [[ "$out" == *"Downloading as GithubRepository"* ]] || fail "web address into app: $out"

# Files the archive would overwrite: refused, listed, unless --force (README.md and .git/ never count).
mkdir -p taken/src taken/.git && echo mine > taken/src/index.ts && echo mine > taken/README.md
out=$("$KIV" create owner/repo taken --no-install --no-git 2>&1); status=$?
want="
error: The directory taken/ contains files that could conflict:

  src/
  src/index.ts

To download owner/repo anyway, use --force"
[ "$status" = 1 ] && [ "$out" = "$want" ] || fail "conflict: $status $out"
[ "$(cat taken/src/index.ts)" = mine ] || fail "a refused download wrote a file"
mkdir -p only-readme/.git && echo mine > only-readme/README.md
"$KIV" create owner/repo only-readme --no-install --no-git > /dev/null 2>&1 && [ -f only-readme/src/index.ts ] || fail "README.md and .git/ should not conflict"
"$KIV" create owner/repo taken --force --no-install --no-git > /dev/null 2>&1 && [ "$(cat taken/src/index.ts)" = "export const answer = 42;" ] || fail "--force"

# An archive entry that climbs out of the folder refuses the whole archive before anything is written.
out=$("$KIV" create owner/hostile --no-install --no-git 2>&1); status=$?
[ "$status" = 1 ] && [[ "$out" == *"has an entry outside its folder"* ]] || fail "hostile entry: $status $out"
[ ! -e "$work/escape.txt" ] && [ ! -e hostile/package.json ] || fail "the hostile archive wrote files"

out=$("$KIV" create owner/limited --no-install 2>&1); status=$?
[ "$status" = 1 ] && [[ "$out" == *"GitHub returned 403. This usually means GitHub is rate limiting your requests."* ]] || fail "403: $status $out"
out=$("$KIV" create owner/odd --no-install 2>&1); status=$?
[ "$status" = 1 ] && [ "$out" = "error: Unexpected content type from GitHub: text/plain" ] || fail "content type: $status $out"
# The not-found text comes before the examples list (fetched from the public registry, or not).
out=$("$KIV" create owner/missing --no-install 2>&1); status=$?
[ "$status" = 1 ] && [[ "$out" == *'error: "owner/missing" was not found on GitHub. Here are templates you can use:'* ]] || fail "missing: $status $out"
exit $((failures > 0))
