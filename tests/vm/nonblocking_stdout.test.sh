# A parent may hand kiv a non-blocking standard output (a pipe it reads slowly, as node's spawn does
# with stdio 'pipe'): every byte must still arrive, in order, for console output, process.stdout
# (callbacks after the bytes left), Kiv.write(Kiv.stdout), Kiv.stdout's writer and at exit,
# process.exit() included.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# slow.py <fd> <out file> <command...>: runs the command with descriptor <fd> on a pipe whose write
# end is non-blocking, reads it slowly into <out file>; prints the command's exit status.
cat > slow.py <<'PY'
import os, subprocess, sys, time
fd, out, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
r, w = os.pipe()
os.set_blocking(w, False)
child = subprocess.Popen(command, **({"stdout": w} if fd == 1 else {"stderr": w}))
os.close(w)
time.sleep(0.5)
with open(out, "wb") as sink:
    while True:
        chunk = os.read(r, 16384)
        if not chunk:
            break
        sink.write(chunk)
        time.sleep(0.001)
print(child.wait())
PY

# Each program writes a few MB; its output on a regular file (never short) is the reference.
cat > console.cjs <<'JS'
for (let i = 0; i < 40000; i++) console.log("console line", i, "x".repeat(90));
JS
cat > stream.cjs <<'JS'
let called = 0, n = 0;
const chunk = (i) => `stream chunk ${i} ${"y".repeat(1000)}\n`;
for (; n < 4000; n++) process.stdout.write(chunk(n), () => called++);
process.on("exit", () => console.error("callbacks", called));
JS
cat > mixed.mjs <<'JS'
const block = "z".repeat(1 << 20) + "\n";
for (let i = 0; i < 3; i++) {
  console.log("console", i);
  process.stdout.write(`stream ${i}\n`);
  process.stdout.write(block);
}
await Kiv.write(Kiv.stdout, "kiv write\n" + block);
Kiv.write(Kiv.stdout, Buffer.from("kiv write bytes\n" + block));
console.log("end");
JS
# Kiv.stdout's writer: its end waits until every byte is out, also the bytes written after an
# earlier drain.
cat > writer.mjs <<'JS'
const w = Kiv.stdout.writer();
for (let i = 0; i < 3000; i++) w.write(`writer ${i} ${"q".repeat(1000)}\n`);
const count = await w.end();
console.log("after end", count);
JS
cat > exit.cjs <<'JS'
process.stdout.write("w".repeat(3 << 20) + "\n");
console.log("last line");
process.exit(0);
JS
cat > stderr.cjs <<'JS'
for (let i = 0; i < 30000; i++) console.error("error line", i, "e".repeat(90));
process.stderr.write("s".repeat(1 << 20) + "\nend\n");
JS

for script in console.cjs stream.cjs mixed.mjs writer.mjs exit.cjs stderr.cjs; do
  name=${script%.*}
  fd=1
  [ "$name" = stderr ] && fd=2
  if [ $fd = 1 ]; then
    "$KIV" "$script" > want.txt 2> want_err.txt
    status=$(python3 slow.py 1 got.txt "$KIV" "$script" 2> got_err.txt)
  else
    "$KIV" "$script" 2> want.txt > /dev/null
    status=$(python3 slow.py 2 got.txt "$KIV" "$script")
  fi
  if [ "$status" != 0 ] || ! cmp -s want.txt got.txt || [ ! -s want.txt ]; then
    printf '%s: exit %s, %s bytes wanted, %s bytes read\n' "$name" "$status" "$(wc -c < want.txt)" "$(wc -c < got.txt)"
    cmp want.txt got.txt | head -1
    failures=$((failures + 1))
  fi
  if [ $name = stream ] && [ "$(cat got_err.txt)" != "callbacks 4000" ]; then
    printf 'stream callbacks: %s\n' "$(cat got_err.txt)"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
