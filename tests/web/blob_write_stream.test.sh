# Kiv.write(destination, ReadableStream) and blob.write(data, options): a stream goes into the file
# chunk by chunk (64 MiB of chunks keep the memory small), into a FIFO whose reader is slow (writes
# wait for room), and its failures: a locked stream leaves the file as it was, a stream erroring
# mid-way keeps what came and rejects, a bad chunk rejects; blob.write's argument errors and type.
# A Response or Request is written from its stream as it arrives (a fetched 128 MiB body keeps the
# memory small), a read one fails as a second read does.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > cases.mjs <<'EOF2'
const chunks = (...parts) => new ReadableStream({ start(c) { for (const p of parts) c.enqueue(p); c.close(); } });
const show = async (name, f) => {
  try { console.log(name, await f()); } catch (e) { console.log(name, "!!", e.name, e.code ?? "", e.message); }
};
const text = (path) => Kiv.file(path).text();
await show("mixed chunks", async () => [await Kiv.write("a.txt", chunks("ab", new Uint8Array([99]), new Uint16Array([0x6564]).buffer, new DataView(new Uint8Array([102]).buffer))), await text("a.txt")].join(" "));
await show("empty stream", async () => [await Kiv.write("e.txt", chunks()), JSON.stringify(await text("e.txt"))].join(" "));
await show("folders made", async () => [await Kiv.write("deep/er/d.txt", chunks("x")), await text("deep/er/d.txt")].join(" "));
await show("createPath false", () => Kiv.write("none/d.txt", chunks("x"), { createPath: false }));
await show("mode", async () => { await Kiv.write("m.txt", chunks("x"), { mode: 0o600 }); return ((await Kiv.file("m.txt").stat()).mode & 0o777).toString(8); });
await Kiv.write("kept.txt", "kept");
await show("locked", () => { const s = chunks("x"); s.getReader(); return Kiv.write("kept.txt", s); });
await show("locked left the file", () => text("kept.txt"));
let n = 0;
await show("errors mid-way", () => Kiv.write("mid.txt", new ReadableStream({ pull(c) { if (n++) c.error(new Error("boom")); else c.enqueue("first"); } })));
await show("what came stays", () => text("mid.txt"));
await show("bad chunk", () => Kiv.write("bad.txt", chunks("ok", 5)));
await show("into a Blob", async () => [await Kiv.write(Kiv.file("b.txt"), chunks("to blob")), await text("b.txt")].join(" "));
await show("a Response's stream", async () => [await Kiv.write("r.txt", new Response("from body").body), await text("r.txt")].join(" "));
await show("a directory", () => Kiv.write(".", chunks("x")));
// blob.write
const file = Kiv.file("w.txt");
await show("blob.write text", async () => [await file.write("abc"), await text("w.txt")].join(" "));
await show("blob.write stream", async () => [await file.write(chunks("s1", "s2")), await text("w.txt")].join(" "));
await show("blob.write type", async () => { await file.write("x", { type: "Text/HTML" }); return file.type; });
await show("blob.write no data", () => file.write());
await show("blob.write null", () => file.write(null));
await show("blob.write createPath", () => file.write("x", { createPath: "yes" }));
await show("blob.write options", () => file.write("x", 5));
await show("blob.write type number", () => file.write("x", { type: 5 }));
await show("blob.write bytes Blob", () => new Blob(["x"]).write("y"));
console.log("length", Blob.prototype.write.length);
// 64 MiB in 64 KiB chunks: the stream is never held whole.
let left = 1024;
const big = new ReadableStream({ pull(c) { if (left-- > 0) c.enqueue(new Uint8Array(65536).fill(97)); else c.close(); } });
const before = process.memoryUsage().rss;
await show("64 MiB", () => Kiv.write("big.bin", big));
console.log("grew under 48 MB", process.memoryUsage().rss - before < 48e6, (await Kiv.file("big.bin").stat()).size);
EOF2
want='mixed chunks 6 abcdef
empty stream 0 ""
folders made 1 x
createPath false !! Error ENOENT ENOENT: no such file or directory, open '"'"'none/d.txt'"'"'
mode 600
locked !! TypeError  ReadableStream is locked
locked left the file kept
errors mid-way !! Error  boom
what came stays first
bad chunk !! TypeError  Expected text, ArrayBuffer or ArrayBufferView
into a Blob 7 to blob
a Response'"'"'s stream 9 from body
a directory !! Error EISDIR EISDIR: illegal operation on a directory, open '"'"'.'"'"'
blob.write text 3 abc
blob.write stream 4 s1s2
blob.write type text/html
blob.write no data !! TypeError ERR_INVALID_ARG_TYPE blob.write(pathOrFdOrBlob, blob) expects a Blob-y thing to write
blob.write null !! TypeError ERR_INVALID_ARG_TYPE blob.write(pathOrFdOrBlob, blob) expects a Blob-y thing to write
blob.write createPath !! TypeError ERR_INVALID_ARG_TYPE Expected options.createPath to be a boolean for '"'"'write'"'"'.
blob.write options !! TypeError ERR_INVALID_ARG_TYPE Expected options to be a object for '"'"'write'"'"'.
blob.write type number !! TypeError ERR_INVALID_ARG_TYPE Expected options.type to be a string for '"'"'write'"'"'.
blob.write bytes Blob !! TypeError ERR_INVALID_ARG_TYPE Cannot write to a Blob backed by bytes, which are always read-only
length 2
64 MiB 67108864
grew under 48 MB true 67108864'
check_run cases 0 "$want" "" cases.mjs

cat > bodies.mjs <<'EOF2'
const show = async (name, f) => {
  try { console.log(name, await f()); } catch (e) { console.log(name, "!!", e.name, e.code ?? "", e.message); }
};
const text = (path) => Kiv.file(path).text();
await show("text body", async () => [await Kiv.write("t.txt", new Response("hello")), await text("t.txt")].join(" "));
await show("null body", async () => [await Kiv.write("n.txt", new Response(null)), JSON.stringify(await text("n.txt"))].join(" "));
await show("read body", async () => { const r = new Response("x"); await r.text(); return Kiv.write("u.txt", r); });
await show("request body", async () => [await Kiv.write("q.txt", new Request("http://h/", { method: "POST", body: "req" })), await text("q.txt")].join(" "));
const server = Kiv.serve({ port: 0, fetch() {
  let n = 0;
  return new Response(new ReadableStream({ pull(c) { if (n++ < 2048) c.enqueue(new Uint8Array(65536).fill(99)); else c.close(); } }));
} });
const before = process.memoryUsage().rss;
await show("fetched", () => fetch(server.url).then((response) => Kiv.write("f.bin", response)));
console.log("grew under 96 MB", process.memoryUsage().rss - before < 96e6);
server.stop(true);
EOF2
want='text body 5 hello
null body 0 ""
read body !! TypeError ERR_BODY_ALREADY_USED Body already used
request body 3 req
fetched 134217728
grew under 96 MB true'
check_run bodies 0 "$want" "" bodies.mjs

# A FIFO whose reader starts late and reads slowly: the writes wait for room, nothing is lost.
mkfifo fifo
cat > fifo.mjs <<'EOF2'
let left = 64;
const stream = new ReadableStream({ pull(c) { if (left-- > 0) c.enqueue(new Uint8Array(65536).fill(98)); else c.close(); } });
console.log("wrote", await Kiv.write("fifo", stream));
EOF2
( sleep 0.3; timeout 60 sh -c '{ dd bs=65536 count=8 iflag=fullblock 2>/dev/null; sleep 0.2; cat; } < fifo | wc -c' > fifo.count ) &
reader=$!
check_run fifo 0 "wrote 4194304" "" fifo.mjs
wait "$reader"
if [ "$(tr -d ' ' < fifo.count)" != 4194304 ]; then
  echo "fifo: the reader got $(cat fifo.count) bytes, want 4194304"; failures=$((failures + 1))
fi
exit $((failures > 0))
