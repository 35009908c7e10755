# node:stream's Web stream conversions: Readable.toWeb/fromWeb (bytes, object mode, a Blob's stream),
# Writable.toWeb/fromWeb, Duplex.toWeb/fromWeb, errors crossing both ways and bad arguments; the
# output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > adapters.mjs <<'EOF2'
import { Readable, Writable, Duplex, PassThrough } from "node:stream";
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const text = (chunks) => chunks.map((c) => typeof c === "string" ? c : new TextDecoder().decode(c)).join("");
{
  const web = Readable.toWeb(Readable.from(["a", "b", "c"], { objectMode: false }));
  const out = []; for await (const c of web) out.push(c);
  log("Readable.toWeb", text(out), out[0] instanceof Uint8Array);
}
{
  const web = Readable.toWeb(Readable.from([{ x: 1 }, { x: 2 }]));
  const out = []; for await (const c of web) out.push(c);
  log("objectMode toWeb", out);
}
{
  const node = Readable.fromWeb(ReadableStream.from(["x", "y"]), { objectMode: true });
  const out = []; for await (const c of node) out.push(c);
  log("Readable.fromWeb", out);
  const bytes = Readable.fromWeb(new Blob(["blob bytes"]).stream());
  let s = ""; for await (const c of bytes) s += Buffer.from(c).toString();
  log("fromWeb blob", s);
}
{
  const got = [];
  const w = Writable.toWeb(new Writable({ write(c, e, cb) { got.push(String(c)); cb(); } }));
  const writer = w.getWriter();
  await writer.write(new TextEncoder().encode("one")); await writer.write(new TextEncoder().encode("two")); await writer.close();
  log("Writable.toWeb", got);
}
{
  const got = [];
  const node = Writable.fromWeb(new WritableStream({ write(c) { got.push(new TextDecoder().decode(c)); } }));
  node.write("hello "); node.end("world");
  await new Promise((r) => node.on("finish", r));
  log("Writable.fromWeb", got.join(""));
}
{
  const pair = Duplex.toWeb(new PassThrough());
  const w = pair.writable.getWriter(); w.write(new Uint8Array([104, 105])); w.close();
  const out = []; for await (const c of pair.readable) out.push(c);
  log("Duplex.toWeb", text(out));
  const t = new TransformStream({ transform(c, ctl) { ctl.enqueue(String(c).toUpperCase()); } });
  const d = Duplex.fromWeb(t, { objectMode: true });
  d.write("abc"); d.end();
  const res = []; for await (const c of d) res.push(c);
  log("Duplex.fromWeb", res);
}
{
  const failing = Readable.fromWeb(new ReadableStream({ pull(c) { c.error(new Error("web failed")); } }));
  failing.on("error", (e) => log("fromWeb error", e.message));
  failing.resume();
  await new Promise((r) => setTimeout(r, 10));
  const src = new Readable({ read() {} });
  const web = Readable.toWeb(src);
  src.destroy(new Error("node failed"));
  await web.getReader().read().catch((e) => log("toWeb error", e.message));
  try { Readable.toWeb({}); } catch (e) { log("bad", e.code); }
  try { Readable.fromWeb({}); } catch (e) { log("bad", e.code); }
}
EOF2

check_run adapters 0 "Readable.toWeb abc true
objectMode toWeb [{\"x\":1},{\"x\":2}]
Readable.fromWeb [\"x\",\"y\"]
fromWeb blob blob bytes
Writable.toWeb [\"one\",\"two\"]
Writable.fromWeb hello world
Duplex.toWeb hi
Duplex.fromWeb [\"ABC\"]
fromWeb error web failed
toWeb error node failed
bad ERR_INVALID_ARG_TYPE
bad ERR_INVALID_ARG_TYPE" "" adapters.mjs
exit $((failures > 0))
