# A scripted MySQL server for the exchanges MariaDB cannot show (caching_sha2_password's fast and
# full authentication, over TLS and by the RSA public key) and for broken servers. It follows the
# documented protocol; the port picks the handshake and the user name the rest. Prints its ports
# on one line once it listens.
import hashlib, os, random, socket, ssl, struct, sys, threading

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

password = os.environ["MYSQL_PEER_PASSWORD"].encode()
cert, key = sys.argv[1], sys.argv[2]
private_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
public_pem = private_key.public_key().public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls_context.load_cert_chain(cert, key)

PROTOCOL_41, SSL, SECURE, MULTI_STATEMENTS, MULTI_RESULTS, PLUGIN_AUTH, CONNECT_ATTRS, DEPRECATE_EOF, CONNECT_WITH_DB = (
    0x200, 0x800, 0x8000, 0x10000, 0x20000, 0x80000, 0x100000, 0x1000000, 0x8)


class Peer:
    def __init__(self, conn, offers_tls, variant):
        self.conn, self.offers_tls, self.variant, self.sequence, self.tls = conn, offers_tls, variant, 0, False
        self.nonce = os.urandom(20)

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.conn.recv(count - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def read(self):
        header = self.read_exactly(4)
        length = header[0] | header[1] << 8 | header[2] << 16
        self.sequence = (header[3] + 1) & 255
        return self.read_exactly(length)

    def write(self, payload, raw=None):
        data = raw if raw is not None else struct.pack("<I", len(payload))[:3] + bytes([self.sequence]) + payload
        self.sequence = (self.sequence + 1) & 255
        self.conn.sendall(data)

    def ok(self, status=2):
        self.write(b"\x00\x00\x00" + struct.pack("<HH", status, 0))

    def error(self, number, state, message):
        self.write(b"\xff" + struct.pack("<H", number) + b"#" + state + message)

    def handshake(self):
        caps = PROTOCOL_41 | SECURE | MULTI_STATEMENTS | MULTI_RESULTS | PLUGIN_AUTH | CONNECT_ATTRS | DEPRECATE_EOF | CONNECT_WITH_DB
        if self.offers_tls:
            caps |= SSL
        plugin = {"dialog": b"dialog", "sha256": b"sha256_password"}.get(self.variant, b"caching_sha2_password")
        payload = (bytes([9 if self.variant == "v9" else 10]) + b"8.0.36-peer\x00" + struct.pack("<I", 7) + self.nonce[:8] + b"\x00"
                   + struct.pack("<H", caps & 0xFFFF) + b"\x2d" + struct.pack("<H", 2) + struct.pack("<H", caps >> 16)
                   + bytes([21]) + b"\x00" * 10 + self.nonce[8:] + b"\x00" + plugin + b"\x00")
        self.write(payload[:16] if self.variant == "cut" else payload)
        response = self.read()
        if len(response) == 32 and struct.unpack("<I", response[:4])[0] & SSL:
            self.conn = tls_context.wrap_socket(self.conn, server_side=True)
            self.tls = True
            response = self.read()
        at = 32
        end = response.index(b"\x00", at)
        user = response[at:end].decode()
        at = end + 1
        length = response[at]
        auth = response[at + 1:at + 1 + length]
        return user, auth

    def sha2_scramble(self, secret):
        once = hashlib.sha256(secret).digest()
        mixed = hashlib.sha256(hashlib.sha256(once).digest() + self.nonce).digest()
        return bytes(a ^ b for a, b in zip(once, mixed))

    def full_authentication(self):
        self.write(b"\x01\x04")
        packet = self.read()
        if self.tls:
            return packet == password + b"\x00"
        if packet != b"\x02":
            return False
        self.write(b"\x01" + public_pem)
        decrypted = private_key.decrypt(self.read(), padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
        clear = bytes(b ^ self.nonce[i % 20] for i, b in enumerate(decrypted))
        return clear == password + b"\x00"

    def column(self, name, type_code):
        text = b"".join(bytes([len(t)]) + t for t in (b"def", b"", b"", b"", name, name))
        return text + b"\x0c" + struct.pack("<HIBHB", 45, 11, type_code, 0, 0) + b"\x00\x00"

    def serve_queries(self, mode):
        while True:
            packet = self.read()
            self.sequence = 1
            if packet[:1] == b"\x01":  # COM_QUIT
                return
            if mode == "kill":
                self.conn.close()
                return
            if mode == "noise":
                # A result header, then framed random bytes, then the close.
                noise = random.Random(packet[1:])
                self.write(bytes([noise.randint(1, 3)]))
                for _ in range(noise.randint(1, 30)):
                    first = noise.choice([0x00, 0x01, 0x03, 0xFB, 0xFC, 0xFE, 0xFF, noise.randint(0, 255)])
                    self.write(bytes([first]) + bytes(noise.randint(0, 255) for _ in range(noise.randint(0, 40))))
                self.conn.close()
                return
            if mode == "truncated":
                self.write(b"\x01")
                self.write(b"\x03def\x00\x00\x00\x40ab")  # a name that claims 64 bytes and has 2
                continue
            if mode == "badrow":
                self.write(b"\x01")
                self.write(self.column(b"a", 253))
                self.write(b"\x10ab")  # a value that claims 16 bytes and has 2
                self.write(b"\xfe\x00\x00\x02\x00\x00\x00")
                continue
            self.write(b"\x01")
            self.write(self.column(b"a", 3))
            self.write(b"\x011")
            self.write(b"\xfe\x00\x00\x02\x00\x00\x00")

    def run(self):
        user, auth = self.handshake()
        if user == "step5":
            self.write(b"\x01\x05")
            return self.read()
        if user == "badswitch":
            self.write(b"\xfemysql_native_password")
            return self.read()
        if user == "dialog":
            self.write(b"\xfedialog\x00" + self.nonce)
            return self.read()
        if user == "switch":
            self.write(b"\xfe" + b"mysql_native_password\x00" + self.nonce + b"\x00")
            auth = self.read()
            once = hashlib.sha1(password).digest()
            expected = bytes(a ^ b for a, b in zip(once, hashlib.sha1(self.nonce + hashlib.sha1(once).digest()).digest()))
            accepted = auth == expected
        elif user == "fast" or user in ("kill", "truncated", "badrow", "noise"):
            accepted = auth == self.sha2_scramble(password)
            if accepted:
                self.write(b"\x01\x03")
        elif user == "full" or user == "wrong":
            accepted = self.full_authentication()
        else:
            accepted = False
        if not accepted:
            self.error(1045, b"28000", f"Access denied for user '{user}'".encode())
            return
        self.ok()
        self.serve_queries(user)


def serve(listener, offers_tls, variant):
    while True:
        conn, _ = listener.accept()

        def handle(conn=conn):
            try:
                Peer(conn, offers_tls, variant).run()
            except (EOFError, OSError, ssl.SSLError, ValueError):
                pass
            finally:
                try:
                    conn.close()
                except OSError:
                    pass
        threading.Thread(target=handle, daemon=True).start()


listeners = []
# With TLS, without, then servers whose handshake is wrong in one way each.
for offers_tls, variant in ((True, ""), (False, ""), (False, "v9"), (False, "dialog"), (False, "cut"), (False, "sha256")):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listeners.append(listener)
    threading.Thread(target=serve, args=(listener, offers_tls, variant), daemon=True).start()
print(" ".join(str(l.getsockname()[1]) for l in listeners), flush=True)
threading.Event().wait()
