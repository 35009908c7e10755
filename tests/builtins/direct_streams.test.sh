# Direct ReadableStreams (type "direct": the source writes text and bytes into its controller, reads
# get what was written up to each flush or close), the reader's readMany() batches, and the
# whole-stream reads that use them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

cat > direct.mjs <<'EOF2'
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const dec = (v) => typeof v === "string" ? v : new TextDecoder().decode(v);
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`;
async function chunks(rs) { const out = []; for await (const c of rs) out.push(dec(c)); return out; }
const direct = (pull, extra = {}) => new ReadableStream({ type: "direct", pull, ...extra });

// Reads see what was written up to each flush or close, in order, text and bytes alike.
const sources = [
  ["close inside pull", (c) => { c.write("he"); c.write(new TextEncoder().encode("llo")); c.close(); }],
  ["text and bytes order", (c) => { c.write("a"); c.write(new Uint8Array([98])); c.write("c"); c.end(); }],
  ["flush then async close", async (c) => { c.write("1"); c.flush(); await 0; c.write("2"); await new Promise((r) => setTimeout(r, 2)); c.write("3"); c.close(); }],
  ["empty", (c) => { c.close(); }],
  ["ArrayBuffer and views", (c) => { c.write(new Uint16Array([0x6968]).buffer); c.write(new DataView(new Uint8Array([33]).buffer)); c.close(); }],
];
for (const [name, pull] of sources)
  log(name, await chunks(direct(pull)), await new Response(direct(pull)).text(), await Kiv.readableStreamToText(direct(pull)));

// Closed later with no read waiting: the last read still gets the bytes.
{
  let later;
  const rs = direct((c) => { if (!later) { c.write("first"); c.flush(); later = new Promise((r) => setTimeout(() => { c.write("last"); c.close(); r(); }, 5)); return later; } });
  const r = rs.getReader();
  log("late close", dec((await r.read()).value));
  await later;
  const second = await r.read();
  log("late close", dec(second.value), second.done, (await r.read()).done);
}

// Failures: a throwing or rejecting pull errors the stream; the controller refuses use after close.
for (const [name, pull] of [
  ["throw", () => { throw new Error("pull threw"); }],
  ["reject", async (c) => { c.write("lost"); await 0; throw new Error("pull rejected"); }],
  ["error()", (c) => { c.write("x"); c.error(new TypeError("told")); }],
]) {
  const rs = direct(pull);
  const r = rs.getReader();
  await r.read().then((v) => log(name, "read", v), (e) => log(name, err(e)));
  await r.closed.then(() => log(name, "closed"), (e) => log(name, "closed rejects", e.message));
}
{
  let ctl;
  const rs = direct((c) => { ctl = c; c.close(); });
  await rs.getReader().read();
  for (const m of ["write", "flush", "close", "end", "error"]) {
    try { ctl[m]("x"); log(m, "allowed"); } catch (e) { log(m, err(e)); }
  }
}
{
  let reason;
  const rs = direct(() => {}, { cancel(r) { reason = r; } });
  const r = rs.getReader();
  const pending = r.read();
  await r.cancel("stop");
  log("cancel", reason, await pending);
}
log("no pull", await new ReadableStream({ type: "direct" }).getReader().read());
try { new ReadableStream({ type: "nope" }); } catch (e) { log("type", err(e)); }

// readMany: everything queued at once, synchronously; a promise when nothing is queued.
{
  const rs = new ReadableStream({ start(c) { c.enqueue("a"); c.enqueue("b"); }, pull(c) { c.enqueue("c"); c.close(); } }, { highWaterMark: 0 });
  const r = rs.getReader();
  const first = r.readMany();
  log("sync", first instanceof Promise, first);
  const second = r.readMany();
  log("then", second instanceof Promise, await second, r.readMany());
}
{
  // A source that enqueues inside pull keeps every chunk across batches.
  let n = 0;
  const rs = new ReadableStream({ pull(c) { c.enqueue(n++); c.enqueue(n++); if (n >= 10) c.close(); } }, { highWaterMark: 3 });
  const r = rs.getReader(), seen = [];
  while (true) { const b = await r.readMany(); seen.push(...b.value); if (b.done) break; }
  log("all chunks", seen);
}
{
  const rs = new ReadableStream({ type: "bytes", start(c) { c.enqueue(new Uint8Array([1, 2])); c.enqueue(new Uint8Array([3])); } });
  const b = rs.getReader().readMany();
  log("bytes", b.value.map((v) => [v.constructor.name, [...v]]), b.size);
}
{
  const rs = direct((c) => { c.write("d"); c.close(); });
  log("direct", await rs.getReader().readMany().then((b) => [b.value.map(dec), b.done]));
}
{
  const errored = new ReadableStream({ start(c) { c.error(new Error("gone")); } });
  const r = errored.getReader();
  try { r.readMany(); } catch (e) { log("errored", e.message); }
  r.releaseLock();
  try { r.readMany(); } catch (e) { log("released", err(e)); }
  try { ReadableStreamDefaultReader.prototype.readMany.call({}); } catch (e) { log("receiver", err(e)); }
  log("hidden", Object.keys(ReadableStreamDefaultReader.prototype).includes("readMany"), typeof ReadableStreamDefaultReader.prototype.readMany);
}

// Whole-stream reads in batches: many small chunks in order; a bad chunk cancels the stream.
{
  const parts = Array.from({ length: 5000 }, (_, i) => String(i % 10));
  const rs = new ReadableStream({ start(c) { for (const p of parts) c.enqueue(p); c.close(); } });
  log("many", (await new Response(rs).text()) === parts.join(""));
  let cancelled;
  const bad = new ReadableStream({ start(c) { c.enqueue("ok"); c.enqueue(42); }, cancel(r) { cancelled = r.message; } });
  await bad.text().catch((e) => log("bad chunk", err(e), cancelled));
  const mid = new ReadableStream({ start(c) { c.enqueue("x"); }, pull(c) { c.error(new Error("mid-read")); } });
  await mid.bytes().catch((e) => log("errored mid-read", e.message));
}
EOF2

want=$(cat <<'EOF2'
close inside pull ["hello"] hello hello
text and bytes order ["abc"] abc abc
flush then async close ["1","23"] 123 123
empty []  
ArrayBuffer and views ["hi!"] hi! hi!
late close first
late close last false true
throw Error: pull threw
throw closed rejects pull threw
reject Error: pull rejected
reject closed rejects pull rejected
error() TypeError: told
error() closed rejects told
write TypeError: ReadableStreamDirectController is now closed
flush TypeError: ReadableStreamDirectController is now closed
close TypeError: ReadableStreamDirectController is now closed
end TypeError: ReadableStreamDirectController is now closed
error TypeError: ReadableStreamDirectController is now closed
cancel stop {"done":true}
no pull {"done":true}
type TypeError: Invalid type for underlying source
sync false {"value":["a","b"],"size":2,"done":false}
then true {"value":["c"],"size":0,"done":false} {"value":[],"size":0,"done":true}
all chunks [0,1,2,3,4,5,6,7,8,9]
bytes [["Uint8Array",[1,2]],["Uint8Array",[3]]] 3
direct [["d"],false]
errored gone
released Error ERR_INVALID_STATE: Invalid state: The reader is not attached to a stream
receiver TypeError: ReadableStreamDefaultReader.readMany() should not be called directly
hidden false function
many true
bad chunk TypeError: Expected text, ArrayBuffer or ArrayBufferView Expected text, ArrayBuffer or ArrayBufferView
errored mid-read mid-read
EOF2
)
check_run direct 0 "$want" "" direct.mjs

exit $((failures > 0))
