# A registry for the publish tests on a free loopback port: records every request (method, path,
# headers, JSON body) as one JSON line in the file given, answers PUT with 200, and /-/whoami with
# the user "tester" for the token "secret-token" (401 otherwise). Prints the port. Options after
# the log file: "otp=<code>": a PUT must carry the code as its one-time password (npm-otp); without
# it, or with another code, the answer is npm's challenge, 401 with "www-authenticate: OTP".
# "web" (with "otp=<code>"): the challenge offers the web sign-in, whose done address answers 202
# once and then the code. "refuse-republish": GET of a package answers the versions put so far,
# and a PUT of one of them gets npm's 403.
import json, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

log_path = sys.argv[1]
options = dict(option.partition("=")[::2] for option in sys.argv[2:])
one_time_password = options.get("otp")
refuse_republish = "refuse-republish" in options
web_sign_in = "web" in options
polls = []
published = {}

class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}}
        try:
            entry["body"] = json.loads(body) if body else None
        except ValueError:
            entry["body"] = body.decode("latin-1")
        with open(log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, value, challenge=None):
        data = json.dumps(value).encode()
        self.send_response(status)
        if challenge:
            self.send_header("www-authenticate", challenge)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.record(b"")
        if web_sign_in and self.path == "/-/done":
            polls.append(1)
            if len(polls) == 1:
                self.send_response(202)
                self.send_header("retry-after", "0")
                self.send_header("content-length", "0")
                self.end_headers()
                return
            return self.answer(200, {"token": one_time_password})
        if self.path.endswith("/-/whoami"):
            if self.headers.get("authorization") == "Bearer secret-token":
                return self.answer(200, {"username": "tester"})
            return self.answer(401, {"error": "unauthorized"})
        if refuse_republish and self.path in published:
            return self.answer(200, {"name": self.path, "versions": {v: {"version": v} for v in published[self.path]}})
        self.answer(404, {"error": "not found"})

    def do_PUT(self):
        body = self.rfile.read(int(self.headers.get("content-length", "0")))
        self.record(body)
        if one_time_password and self.headers.get("npm-otp") != one_time_password:
            challenge = {"error": "You must provide a one-time pass. Upgrade your client to npm@latest in order to use 2FA."}
            if web_sign_in:
                host = "http://%s:%d" % self.server.server_address
                challenge.update({"authUrl": host + "/-/auth", "doneUrl": host + "/-/done"})
            return self.answer(401, challenge, "Bearer, OTP")
        if refuse_republish:
            versions = list(json.loads(body).get("versions", {}))
            known = published.setdefault(self.path, set())
            if any(version in known for version in versions):
                return self.answer(403, {"error": "You cannot publish over the previously published versions: " + ", ".join(versions) + "."})
            known.update(versions)
        self.answer(200, {"ok": True})

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
