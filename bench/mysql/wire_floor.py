# The floor under clients.mjs: the same SELECT (text protocol) and the same 10,000 awaited INSERTs
# (one prepared statement) sent as bare packets from a client that decodes no rows (it only looks
# for the closing OK packet at the end of what arrived), so what is left is the server's work and
# the loopback round trips.
import hashlib
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wire_timing import median  # noqa: E402

deprecate_eof, protocol_41, secure_connection, plugin_auth, connect_with_db = 0x1000000, 0x200, 0x8000, 0x80000, 0x8


class Client:
    def __init__(self):
        env = os.environ
        self.socket = socket.create_connection(("127.0.0.1", int(env["MYSQL_TEST_PORT"])))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = bytearray()
        handshake = self.packet()
        at = handshake.index(b"\0", 1) + 1 + 4
        salt = handshake[at:at + 8]
        at += 8 + 1 + 2 + 1 + 2 + 2 + 1 + 10
        salt += handshake[at:at + 12]
        password = env["MYSQL_TEST_PASSWORD"].encode()
        stage1 = hashlib.sha1(password).digest()
        mix = hashlib.sha1(bytes(salt) + hashlib.sha1(stage1).digest()).digest()
        token = bytes(a ^ b for a, b in zip(stage1, mix))
        flags = deprecate_eof | protocol_41 | secure_connection | plugin_auth | connect_with_db
        body = struct.pack("<IIB", flags, 1 << 24, 45) + b"\0" * 23 + env["MYSQL_TEST_USER"].encode() + b"\0"
        body += bytes([len(token)]) + token + env["MYSQL_TEST_DATABASE"].encode() + b"\0mysql_native_password\0"
        self.send(body, 1)
        if self.packet()[0] != 0:
            raise RuntimeError("authentication failed")

    def send(self, payload, sequence=0):
        self.socket.sendall(len(payload).to_bytes(3, "little") + bytes([sequence]) + payload)

    def packet(self):
        while len(self.buffer) < 4 or len(self.buffer) < 4 + int.from_bytes(self.buffer[:3], "little"):
            self.buffer += self.socket.recv(1 << 20)
        length = int.from_bytes(self.buffer[:3], "little")
        payload = bytes(self.buffer[4:4 + length])
        del self.buffer[:4 + length]
        return payload

    # Reads until what arrived ends with the 7-byte OK packet (0xFE) that closes a result set.
    def result_set(self):
        tail = b""
        while True:
            tail = (tail + self.socket.recv(1 << 20))[-11:]
            if len(tail) == 11 and tail[:3] == b"\x07\0\0" and tail[4] == 0xFE:
                return


client = Client()


def select():
    client.send(b"\x03select id, name, score from bench_rows")
    client.result_set()


rows = median(5, select)
client.send(b"\x16insert into bench_inserts (n, label) values (?, ?)")
prepared = client.packet()
statement = prepared[1:5]
for _ in range(struct.unpack("<H", prepared[7:9])[0]):
    client.packet()  # the parameter definitions


def insert(i):
    label = b"label %d" % i
    payload = b"\x17" + statement + b"\0" + struct.pack("<I", 1) + b"\0\x01" + b"\x08\0\xfd\0"
    return payload + struct.pack("<q", i) + bytes([len(label)]) + label


packets = [insert(i) for i in range(10000)]


def inserts():
    for payload in packets:
        client.send(payload)
        if client.packet()[0] != 0:
            raise RuntimeError("insert failed")


timed = median(3, inserts)
print(f"{'wire floor':<7} select 100,000 rows: {rows:.1f} ms   10,000 awaited inserts: {timed:.1f} ms")
