# A stand-in feedback endpoint on a free loopback port (printed first). Each POST's form is written
# to <folder>/request.json as {field: [value, ...]}, a file part as {"filename": ..., "size": ...};
# the answer's status is the number in <folder>/status (200 when there is none).
import json, os, sys
from email.parser import BytesParser
from email.policy import HTTP
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        head = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n"
        form = {}
        for part in BytesParser(policy=HTTP).parsebytes(head + body).iter_parts():
            name = part.get_param("name", header="content-disposition")
            data = part.get_payload(decode=True) or b""
            filename = part.get_filename()
            value = {"filename": filename, "size": len(data)} if filename else data.decode()
            form.setdefault(name, []).append(value)
        with open(os.path.join(folder, "request.json"), "w") as out:
            json.dump(form, out)
        status_file = os.path.join(folder, "status")
        status = int(open(status_file).read()) if os.path.exists(status_file) else 200
        answer = b"ok" if status == 200 else b"the service is down"
        self.send_response(status)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
