# The floor under sql_workloads.mjs: the same SELECT and the same 10,000 awaited INSERTs sent as bare
# wire messages from a client that decodes nothing (it only waits for ReadyForQuery), so what is
# left is the server's work and the loopback round trips. Trusted login as kiv_trust; the INSERTs go
# to a temporary table of its own.
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wire_timing import median  # noqa: E402

ready = b"Z\0\0\0\x05I"


def message(kind, body):
    return kind + struct.pack("!i", 4 + len(body)) + body


class Client:
    def __init__(self):
        self.socket = socket.create_connection(("127.0.0.1", int(os.environ["PG_TEST_PORT"])))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        startup = b"user\0kiv_trust\0database\0kiv\0\0"
        self.socket.sendall(struct.pack("!ii", 8 + len(startup), 196608) + startup)
        self.wait()

    # Reads until the stream ends with ReadyForQuery (idle); nothing else is looked at.
    def wait(self):
        tail = b""
        while True:
            chunk = self.socket.recv(1 << 20)
            if not chunk:
                raise RuntimeError("the server closed the connection")
            tail = (tail + chunk)[-len(ready):]
            if tail == ready:
                return

    def run(self, data):
        self.socket.sendall(data)
        self.wait()


client = Client()
select = message(b"Q", b"SELECT i, 'row number ' || i AS name FROM generate_series(1, 100000) i\0")
rows = median(5, lambda: client.run(select))
client.run(message(b"Q", b"CREATE TEMP TABLE bench_items (id int, name text)\0"))
client.run(message(b"P", b"insert\0INSERT INTO bench_items VALUES ($1, $2)\0\0\0") + message(b"S", b""))


def insert(i):
    values = [str(i).encode(), b"item %d" % i]
    body = b"\0insert\0" + struct.pack("!hh", 0, 2)
    for value in values:
        body += struct.pack("!i", len(value)) + value
    body += struct.pack("!h", 0)
    return message(b"B", body) + message(b"E", b"\0" + struct.pack("!i", 0)) + message(b"S", b"")


batches = [insert(i) for i in range(10000)]
inserts = median(3, lambda: [client.run(data) for data in batches])
print(f"{'wire floor':<13} select_100k {rows:.1f} ms   insert_10k {inserts:.1f} ms")
