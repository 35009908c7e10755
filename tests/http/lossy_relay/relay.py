# A UDP relay that loses and reorders: each datagram, either way, is dropped with probability
# LOSS or else sent on after a delay drawn evenly from 0..JITTER seconds, so later ones overtake
# earlier ones. Whoever else than the target sent last is the client; the relay prints its port
# and runs until killed.
# Usage: relay.py TARGET_PORT [LOSS] [JITTER]
import heapq, random, select, socket, sys, time

target = ("127.0.0.1", int(sys.argv[1]))
loss = float(sys.argv[2]) if len(sys.argv) > 2 else 0.05
jitter = float(sys.argv[3]) if len(sys.argv) > 3 else 0.02
# A seed of its own each run, logged so that a failing run can be replayed.
seed = random.randrange(1 << 30)
random.seed(seed)
print("seed", seed, file=sys.stderr, flush=True)

outer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
outer.bind(("127.0.0.1", 0))
outer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
print(outer.getsockname()[1], flush=True)
client = None
queue = []  # (due, order, bytes, destination)
order = 0
while True:
    timeout = max(0.0, queue[0][0] - time.monotonic()) if queue else 1.0
    if select.select([outer], [], [], timeout)[0]:
        for _ in range(256):
            try:
                data, sender = outer.recvfrom(65536, socket.MSG_DONTWAIT)
            except BlockingIOError:
                break
            if sender != target:
                client = sender
            destination = client if sender == target else target
            if destination is None or random.random() < loss:
                continue
            order += 1
            heapq.heappush(queue, (time.monotonic() + random.uniform(0, jitter), order, data, destination))
    now = time.monotonic()
    while queue and queue[0][0] <= now:
        _, _, data, destination = heapq.heappop(queue)
        outer.sendto(data, destination)
