# A registry for the publish tests on a free loopback port: records every request (method, path,
# headers, JSON body) as one JSON line in the file given, answers PUT with 200, and /-/whoami with
# the user "tester" for the token "secret-token" (401 otherwise). Prints the port. With a second
# argument, a PUT must carry it as its one-time password (npm-otp); without it, or with another
# code, the answer is npm's challenge: 401 with "www-authenticate: OTP".
import json, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

log_path = sys.argv[1]
one_time_password = sys.argv[2] if len(sys.argv) > 2 else None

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
        if self.path.endswith("/-/whoami"):
            if self.headers.get("authorization") == "Bearer secret-token":
                return self.answer(200, {"username": "tester"})
            return self.answer(401, {"error": "unauthorized"})
        self.answer(404, {"error": "not found"})

    def do_PUT(self):
        body = self.rfile.read(int(self.headers.get("content-length", "0")))
        self.record(body)
        if one_time_password and self.headers.get("npm-otp") != one_time_password:
            return self.answer(401, {"error": "You must provide a one-time pass. Upgrade your client to npm@latest in order to use 2FA."}, "Bearer, OTP")
        self.answer(200, {"ok": True})

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
