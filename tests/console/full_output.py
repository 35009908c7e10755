# Runs kiv with its standard output (and error) on a pipe or a terminal that is non-blocking and read
# slowly, as a parent sharing the descriptor leaves it: every byte must arrive, in order.
# full_output.py <kiv> <script> <pipe|pty> <stdout|stderr>
import fcntl, hashlib, os, pty, subprocess, sys, termios, time, tty

kiv, script, kind, stream = sys.argv[1:5]
if kind == "pipe":
    reader, writer = os.pipe()
else:
    reader, writer = pty.openpty()
    tty.setraw(writer)  # no newline translation: the bytes arrive as written
fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
target = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
child = subprocess.Popen([kiv, script], stdin=subprocess.DEVNULL,
                         stdout=writer if stream == "stdout" else subprocess.DEVNULL,
                         stderr=writer if stream == "stderr" else subprocess.DEVNULL)
os.close(writer)
time.sleep(1)  # the slow reader: the pipe fills and the writer meets EAGAIN
got = hashlib.sha256()
count = 0
while True:
    try:
        chunk = os.read(reader, 65536)
    except OSError:  # a terminal's reader gets EIO once the writer has gone
        break
    if not chunk:
        break
    got.update(chunk)
    count += len(chunk)
    if count % (1 << 20) < 65536:
        time.sleep(0.01)
status = child.wait()
want = hashlib.sha256()
want_count = 0
for i in range(100000):
    line = ("log %d " % i).ljust(49, "x") + "\n"
    want.update(line.encode()); want_count += len(line)
for i in range(100000):
    line = ("write %d " % i).ljust(49, "y") + "\n"
    want.update(line.encode()); want_count += len(line)
print(kind, stream, "exit", status, "bytes", count, "of", want_count, "same" if got.digest() == want.digest() else "different")
