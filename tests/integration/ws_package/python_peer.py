# The Python `websockets` package as the other side of the ws built-in.
#   python_peer.py server         echo server on a loopback port (prints it); /close closes with
#                                 4002, /ping pings first; deflate is offered as the package does
#   python_peer.py client <url>   drives a ws server's echo: text, binary, large, deflate, ping, close
import asyncio, hashlib, sys
import websockets

async def handler(ws, path):
    try:
        if path == "/close":
            await ws.close(4002, "py bye")
        elif path == "/ping":
            await (await ws.ping(b"from py"))
            await ws.send("ponged")
            await ws.wait_closed()
        else:
            async for message in ws:
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass

async def serve():
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

def show(message):
    if isinstance(message, bytes):
        return "binary %d %s" % (len(message), hashlib.sha1(message).hexdigest()[:12])
    return "text %d %r" % (len(message), message[:20])

async def drive(url):
    for compression in ("deflate", None):
        async with websockets.connect(url, compression=compression, max_size=None) as ws:
            print("compression", compression, "extensions", ws.response_headers.get("Sec-WebSocket-Extensions", "-"))
            for message in ("hello", b"\x00\x01\x02", "x" * 100000, bytes(range(256)) * 1000):
                await ws.send(message)
                print(show(await ws.recv()))
            await ws.send(["frag", "mented"])
            print(show(await ws.recv()))
            await (await ws.ping(b"py ping"))
            print("pong received")
            await ws.close(4003, "client done")
            print("closed", ws.close_code, ws.close_reason)

if sys.argv[1] == "server":
    asyncio.run(serve())
else:
    asyncio.run(drive(sys.argv[2]))
