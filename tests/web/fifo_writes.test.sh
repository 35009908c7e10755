# A write into a FIFO that has no reader yet waits for one off the event loop: timers keep firing
# while it waits, the write then completes with all its bytes, and the reader gets them. Kiv.write of
# text, bytes, a Blob, a Response, a stream and a streamed Response, a file Blob's write and
# writer() (also closed before the reader comes), and node's fs writes (compared with node).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > write.mjs <<'EOF2'
import fs from "node:fs";
const [path, how] = process.argv.slice(2);
const hello_stream = () => new ReadableStream({ start(c) { c.enqueue(new TextEncoder().encode("hello\n")); c.close(); } });
const writes = {
  text: () => Kiv.write(path, "hello\n"),
  bytes: () => Kiv.write(path, new TextEncoder().encode("hello\n")),
  blob: () => Kiv.write(path, new Blob(["hello\n"])),
  response: () => Kiv.write(path, new Response("hello\n")),
  file_blob: () => Kiv.file(path).write("hello\n"),
  writer: () => { const w = Kiv.file(path).writer(); w.write("hel"); w.write("lo\n"); return w.end(); },
  writer_closed: () => { const w = Kiv.file(path).writer(); w.write("hello\n"); w.close(); return new Promise((r) => setTimeout(() => r(6), 700)); },
  stream: () => Kiv.write(path, hello_stream()),
  streamed_response: () => Kiv.write(path, new Response(hello_stream())),
  writeFile: () => new Promise((resolve, reject) => fs.writeFile(path, "hello\n", (e) => (e ? reject(e) : resolve(6)))),
  promises_writeFile: () => fs.promises.writeFile(path, "hello\n").then(() => 6),
  write_stream: () => new Promise((resolve) => fs.createWriteStream(path).end("hello\n", () => resolve(6))),
};
let ticks = 0;
const timer = setInterval(() => ticks++, 10);
// The reader comes 0.5 s after this, however long the start-up took.
fs.writeFileSync("started", "");
const written = await writes[how]();
clearInterval(timer);
console.log(how, written, ticks >= 5 ? "the loop ran while the open waited" : `the loop stopped (${ticks} ticks)`);
EOF2

# write <name> <host...>: the host's line for one write, the reader coming 0.5 s after the write.
write() {
  local how=$1
  shift
  rm -f fifo got started
  mkfifo fifo
  ( while [ ! -e started ]; do sleep 0.02; done; sleep 0.5; timeout 60 cat fifo > got ) &
  local reader=$!
  out=$(timeout 60 "$@" write.mjs fifo "$how" 2>&1)
  wait "$reader"
  printf '%s / %s\n' "$out" "$(cat got)"
}

for how in text bytes blob response file_blob writer writer_closed stream streamed_response writeFile promises_writeFile write_stream; do
  want="$how 6 the loop ran while the open waited / hello"
  got=$(write "$how" "$KIV")
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$how" "$got" "$want"; failures=$((failures + 1))
  fi
done
if command -v node >/dev/null; then
  for how in writeFile promises_writeFile write_stream; do
    want="$how 6 the loop ran while the open waited / hello"
    got=$(write "$how" node)
    [ "$got" = "$want" ] || { printf 'node no longer gives %s: %s\n' "$how" "$got"; failures=$((failures + 1)); }
  done
fi

# process.exit() while a write still waits for a reader that never comes (or for room from one that
# never reads): the program ends at once; the pool's wait gives way to the exit, which waited for it.
cat > exit.mjs <<'EOF2'
const [path, how] = process.argv.slice(2);
const writes = {
  text: () => Kiv.write(path, "hello\n"),
  writer: () => Kiv.file(path).writer().write("hello\n"),
  stream: () => Kiv.write(path, new ReadableStream({ start(c) { c.enqueue(new Uint8Array(6)); c.close(); } })),
  full: () => Kiv.write(path, new Uint8Array(4 << 20)),
};
writes[how]();
setTimeout(() => { console.log(how, "exits"); process.exit(0); }, 200);
EOF2
for how in text writer stream full; do
  rm -f fifo
  mkfifo fifo
  reader=
  if [ "$how" = full ]; then
    # A reader that opens the FIFO and never reads.
    ( exec 3<>fifo; sleep 20 ) &
    reader=$!
    sleep 0.2
  fi
  got=$(timeout 10 "$KIV" exit.mjs fifo "$how" 2>&1; echo "code $?")
  [ -n "$reader" ] && { kill "$reader" 2>/dev/null; wait "$reader" 2>/dev/null; }
  want="$how exits
code 0"
  [ "$got" = "$want" ] || { printf 'exit %s:\n%s\n' "$how" "$got"; failures=$((failures + 1)); }
done

# A socket file gives ENXIO on every open: the writes fail with it at once instead of waiting for a
# reader (as node's fs.writeFile does).
cat > socket_path.mjs <<'EOF2'
import net from "node:net";
const path = process.argv[2];
const server = net.createServer().listen(path, async () => {
  const code = (e) => e.code + " " + e.syscall;
  const rows = [
    ["write", () => Kiv.write(path, "hello\n")],
    ["writer", async () => { const w = Kiv.file(path).writer(); w.write("hello\n"); await w.end(); }],
    ["fs", () => import("node:fs/promises").then((fs) => fs.writeFile(path, "hello\n"))],
  ];
  for (const [name, run] of rows) {
    const guard = new Promise((resolve) => setTimeout(resolve, 3000, "still waiting"));
    console.log(name, await Promise.race([run().then(() => "wrote", code), guard]));
  }
  server.close();
});
EOF2
rm -f s.sock
check_timeout=20 check_kiv socket_path 0 "write ENXIO open
writer ENXIO open
fs ENXIO open" "" run socket_path.mjs s.sock

exit $((failures > 0))
