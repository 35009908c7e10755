# A stand-in for the release service of `kiv upgrade` on a free loopback port (printed first):
# /repos/<owner>/<name>/releases/latest and /releases/tags/canary answer with the files
# latest.json and canary.json of the folder given (a missing file is a 404), and /assets/<name>
# serves that folder's assets/<name>; an asset whose name ends in ".cut" is sent with a length
# twice its size and the connection is closed after its bytes.
import os, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.endswith("/releases/latest") or self.path.endswith("/releases/tags/canary"):
            file = os.path.join(folder, "latest.json" if self.path.endswith("/latest") else "canary.json")
            if not os.path.exists(file):
                return self.send(404, b'{"message": "Not Found"}')
            return self.send(200, open(file, "rb").read())
        if self.path.startswith("/assets/"):
            file = os.path.join(folder, "assets", os.path.basename(self.path))
            if not os.path.exists(file):
                return self.send(404, b"")
            data = open(file, "rb").read()
            if file.endswith(".cut"):
                self.send(200, data, length=2 * len(data))
                self.close_connection = True
                return
            return self.send(200, data)
        self.send(404, b"")

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
