# A large write into a FIFO whose reader is there but drains it slowly (64 KiB per 100 ms) leaves
# the event loop running: timers keep firing while the FIFO is full, the write completes with all
# its bytes in order, and the reader gets exactly them. Kiv.write of text, bytes and a Blob, a file
# Blob's write and writer(), a stream, and node's fs writes (compared with node).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

size=$((512 * 1024))
cat > write.mjs <<'EOF2'
import fs from "node:fs";
const [path, how, size] = process.argv.slice(2);
// Bytes that show a lost, doubled or reordered piece.
const bytes = Buffer.alloc(Number(size));
for (let i = 0; i < bytes.length; i++) bytes[i] = 32 + ((i * 7 + (i >> 12)) % 95);
fs.writeFileSync("want", bytes);
const text = bytes.toString("latin1");
const chunks = () => new ReadableStream({
  start(c) { for (let i = 0; i < bytes.length; i += 100000) c.enqueue(bytes.subarray(i, i + 100000)); c.close(); },
});
const writes = {
  text: () => Kiv.write(path, text),
  bytes: () => Kiv.write(path, bytes),
  blob: () => Kiv.write(path, new Blob([bytes])),
  file_blob: () => Kiv.file(path).write(bytes),
  writer: () => { const w = Kiv.file(path).writer(); w.write(bytes); return w.end(); },
  stream: () => Kiv.write(path, chunks()),
  writeFile: () => new Promise((resolve, reject) => fs.writeFile(path, bytes, (e) => (e ? reject(e) : resolve(bytes.length)))),
  promises_writeFile: () => fs.promises.writeFile(path, bytes).then(() => bytes.length),
  write_stream: () => new Promise((resolve) => fs.createWriteStream(path).end(bytes, () => resolve(bytes.length))),
};
let ticks = 0;
const timer = setInterval(() => ticks++, 10);
const written = await writes[how]();
clearInterval(timer);
console.log(how, written, ticks >= 10 ? "the loop ran while the FIFO was full" : `the loop stopped (${ticks} ticks)`);
EOF2

# write <name> <host...>: the host's line for one write and whether the reader got the bytes.
write() {
  local how=$1
  shift
  rm -f fifo got want opened
  mkfifo fifo
  # Opened read-write, the reader is there before the writer comes; it reads exactly the size.
  (
    exec 3<>fifo
    : > opened
    for _ in $(seq $((size / 65536))); do
      dd bs=65536 count=1 iflag=fullblock <&3 >> got 2>/dev/null
      sleep 0.1
    done
  ) &
  local reader=$!
  while [ ! -e opened ]; do sleep 0.02; done
  out=$(timeout 60 "$@" write.mjs fifo "$how" "$size" 2>&1)
  wait "$reader"
  if cmp -s got want; then printf '%s / same bytes\n' "$out"; else printf '%s / other bytes\n' "$out"; fi
}

for how in text bytes blob file_blob writer stream writeFile promises_writeFile write_stream; do
  want="$how $size the loop ran while the FIFO was full / same bytes"
  got=$(write "$how" "$KIV")
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$how" "$got" "$want"; failures=$((failures + 1))
  fi
done
if command -v node >/dev/null; then
  for how in writeFile promises_writeFile write_stream; do
    want="$how $size the loop ran while the FIFO was full / same bytes"
    got=$(write "$how" node)
    [ "$got" = "$want" ] || { printf 'node no longer gives %s: %s\n' "$how" "$got"; failures=$((failures + 1)); }
  done
fi

exit $((failures > 0))
