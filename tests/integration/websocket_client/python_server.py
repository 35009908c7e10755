# Two WebSocket servers on loopback ports for the client tests: one of the `websockets` package
# (echo, fragments, ping, close codes, a dropped connection) and a raw one that answers the upgrade
# with crafted bytes (bad handshakes and protocol errors), and the first one again on the Unix
# socket path given as the argument. Prints "<websockets port> <raw port>".
import asyncio, base64, hashlib, sys
import websockets

async def handler(ws, path):
    try:
        await cases(ws, path)
    except websockets.ConnectionClosed:
        pass

async def cases(ws, path):
    if path == "/echo":
        async for message in ws:
            await ws.send(message)
    elif path == "/fragments":
        await ws.send(["frag", "ment", "ed"])
        await ws.send([b"\x01\x02", b"\x03"])
        await ws.wait_closed()
    elif path == "/ping":
        pong = await ws.ping(b"hi")
        await pong
        await ws.send("ponged")
        await ws.wait_closed()
    elif path == "/close":
        await ws.close(4001, "done")
    elif path == "/drop":
        await ws.recv()
        ws.transport.abort()
    elif path == "/protocol":
        await ws.send("protocol " + str(ws.subprotocol))
        await ws.wait_closed()
    elif path == "/headers":
        await ws.send(ws.request_headers.get("X-Test", "none") + " " + ws.request_headers.get("Authorization", "none"))
        await ws.wait_closed()

def accept_of(key):
    return base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()

def frame(opcode, payload, fin=True, rsv=0, masked=False, length=None):
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    if n < 126:
        head += bytes([(0x80 if masked else 0) | n])
    elif n < 65536:
        head += bytes([(0x80 if masked else 0) | 126]) + n.to_bytes(2, "big")
    else:
        head += bytes([(0x80 if masked else 0) | 127]) + n.to_bytes(8, "big")
    if masked:
        head += b"\0\0\0\0"
    return head + payload

def close_payload(code, reason=b""):
    return code.to_bytes(2, "big") + reason

# path -> (status line or None for a good 101, bytes sent after the head)
RAW = {
    "/status404": ("HTTP/1.1 404 Not Found", b""),
    "/badaccept": ("bad-accept", b""),
    "/noupgrade": ("no-upgrade", b""),
    "/invalid-utf8": (None, frame(1, b"\xff\xfe")),
    "/masked": (None, frame(1, b"x", masked=True)),
    "/unexpected-continuation": (None, frame(0, b"x")),
    "/fragmented-ping": (None, frame(9, b"", fin=False)),
    "/long-ping": (None, frame(9, b"x" * 126)),
    "/rsv1": (None, frame(1, b"x", rsv=0x40)),
    "/rsv2": (None, frame(1, b"x", rsv=0x20)),
    "/close-empty": (None, frame(8, b"")),
    "/close-1001": (None, frame(8, close_payload(1001, b"away"))),
    "/close-999": (None, frame(8, close_payload(999))),
    "/close-one-byte": (None, frame(8, b"\x03")),
    "/with-head": (None, frame(1, b"early") + frame(2, b"\x07") + frame(8, close_payload(1000))),
    "/split": (None, "split"),
    "/zero-extended": (None, b"\x81\x7e\x00\x00"),
}

async def raw(reader, writer):
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin1").split("\r\n")
    path = lines[0].split(" ")[1]
    key = ""
    for line in lines[1:]:
        if line.lower().startswith("sec-websocket-key:"):
            key = line.split(":", 1)[1].strip()
    status, after = RAW.get(path, ("HTTP/1.1 400 Bad Request", b""))
    if status is None or status in ("bad-accept", "no-upgrade"):
        accept = "x" * 28 if status == "bad-accept" else accept_of(key)
        upgrade = "" if status == "no-upgrade" else "Upgrade: websocket\r\n"
        response = ("HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n").encode()
    else:
        response = (status + "\r\nContent-Length: 0\r\n\r\n").encode()
    if after == "split":
        # The head and a frame in pieces: inside the head, then the frame header byte by byte.
        writer.write(response[:10]); await writer.drain(); await asyncio.sleep(0.05)
        writer.write(response[10:] + b"\x81"); await writer.drain(); await asyncio.sleep(0.05)
        writer.write(b"\x7e"); await writer.drain(); await asyncio.sleep(0.05)
        writer.write(b"\x00\xc8" + b"s" * 100); await writer.drain(); await asyncio.sleep(0.05)
        writer.write(b"s" * 100 + frame(8, close_payload(1000)))
    else:
        writer.write(response + after)
    await writer.drain()
    try:
        while await reader.read(65536):
            pass
    except ConnectionError:
        pass
    writer.close()

async def main():
    server = await websockets.serve(handler, "127.0.0.1", 0, subprotocols=["chat", "superchat"])
    raw_server = await asyncio.start_server(raw, "127.0.0.1", 0)
    unix_server = await websockets.unix_serve(handler, sys.argv[1])
    print(server.sockets[0].getsockname()[1], raw_server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()

asyncio.run(main())
