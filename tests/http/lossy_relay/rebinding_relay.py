# A UDP relay that rebinds, as a NAT does when its mapping times out: the client's datagrams go on
# to the target from one upstream socket until AFTER of them have gone, then from a fresh socket
# with a new source port, and the old one is closed. The target must follow the client to the new
# port. Whoever sends to the outer socket is the client. The relay prints its port, then runs
# until killed; on SIGUSR1 it writes to stderr how many datagrams each upstream port sent and got.
# Usage: rebinding_relay.py TARGET_PORT AFTER
import select, signal, socket, sys

target = ("127.0.0.1", int(sys.argv[1]))
after = int(sys.argv[2])


def udp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    return s


outer = udp()
upstream = udp()
ports = [upstream.getsockname()[1]]
sent = {ports[0]: 0}
got = {ports[0]: 0}
client = None
forwarded = 0


def report(*_):
    for port in ports:
        print("upstream", port, "sent", sent[port], "got", got[port], file=sys.stderr, flush=True)


signal.signal(signal.SIGUSR1, report)
print(outer.getsockname()[1], flush=True)
while True:
    try:
        ready = select.select([outer, upstream], [], [], 1.0)[0]
    except InterruptedError:
        continue
    for s in ready:
        # The old upstream socket may have been closed by the rebinding just above.
        while s.fileno() != -1:
            try:
                data, sender = s.recvfrom(65536, socket.MSG_DONTWAIT)
            except (BlockingIOError, InterruptedError):
                break
            if s is upstream:
                got[ports[-1]] += 1
                if client is not None:
                    outer.sendto(data, client)
                continue
            client = sender
            if forwarded == after:
                # Whatever the target still sends to the old port is lost, as behind a real NAT.
                upstream.close()
                upstream = udp()
                ports.append(upstream.getsockname()[1])
                sent[ports[-1]] = got[ports[-1]] = 0
                print("rebound to", ports[-1], "after", forwarded, file=sys.stderr, flush=True)
            forwarded += 1
            sent[ports[-1]] += 1
            upstream.sendto(data, target)
