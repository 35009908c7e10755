// The native handles under the streams: argument checks, the write protocol, deferred close and
// reset, and library errors reported through onerror instead of thrown.
const zlib = require("zlib");
const NativeZlib = zlib.createDeflate()._handle.constructor;
const NativeBrotli = zlib.createBrotliCompress()._handle.constructor;
const NativeZstd = zlib.createZstdCompress()._handle.constructor;
const show = (e) => [e.name, e.code, e.message].join(" | ");
const attempt = (label, f) => {
  try {
    console.log(label, "->", f());
  } catch (e) {
    console.log(label, "throws", show(e));
  }
};
attempt("zlib mode 0", () => new NativeZlib(0));
attempt("zlib mode '1'", () => new NativeZlib("1"));
attempt("zlib mode 1.5", () => new NativeZlib(1.5));
attempt("brotli mode 7", () => new NativeBrotli(7));
attempt("zstd mode 12", () => new NativeZstd(12));
attempt("called", () => NativeZlib(1));

function ready(mode) {
  const handle = new NativeZlib(mode);
  const state = new Uint32Array(2);
  const events = [];
  handle.onerror = (message, errno, code) => events.push(["onerror", message, errno, code].join(" "));
  handle.init(15, -1, 8, 0, state, () => events.push("written " + state[0] + " " + state[1]), undefined);
  return { handle, state, events };
}
const out = Buffer.alloc(64);
const inp = Buffer.alloc(16);
{
  const { handle, state } = ready(1);
  attempt("six arguments", () => handle.writeSync(0, inp, 0, 16, out, 0));
  attempt("eight arguments", () => handle.writeSync(0, inp, 0, 16, out, 0, 64, "extra"));
  attempt("flush undefined", () => handle.writeSync(undefined, inp, 0, 16, out, 0, 64));
  attempt("flush 7", () => handle.writeSync(7, inp, 0, 16, out, 0, 64));
  attempt("flush -1", () => handle.writeSync(-1, inp, 0, 16, out, 0, 64));
  attempt("in undefined", () => handle.writeSync(0, undefined, 0, 16, out, 0, 64));
  attempt("in null", () => handle.writeSync(2, null, 0, 0, out, 0, 64));
  attempt("in too short", () => handle.writeSync(0, inp, 10, 10, out, 0, 64));
  attempt("in_off '5'", () => handle.writeSync(0, inp, "5", 16, out, 0, 64));
  attempt("out null", () => handle.writeSync(0, inp, 0, 16, null, 0, 64));
  attempt("out too short", () => handle.writeSync(0, inp, 0, 16, out, 60, 5));
  attempt("finish", () => (handle.writeSync(4, inp, 0, 16, out, 0, 64), [...state].join(" ")));
  attempt("params", () => handle.params(9, 0));
  attempt("params missing", () => handle.params(9));
  attempt("params type", () => handle.params("9", 0));
  attempt("params range", () => handle.params(2 ** 31, 0));
  handle.close();
  attempt("close twice", () => handle.close());
}
attempt("brotli flush 4", () => {
  const h = new NativeBrotli(9);
  console.log("brotli init", h.init(new Uint32Array(10).fill(-1), new Uint32Array(2), () => {}));
  return h.writeSync(4, inp, 0, 16, out, 0, 64);
});
attempt("brotli decoder param 2", () => {
  const p = new Uint32Array(10).fill(-1);
  p[2] = 1;
  return new NativeBrotli(8).init(p, new Uint32Array(2), () => {});
});
attempt("zlib init missing", () => new NativeZlib(1).init(15, -1, 8, 0, new Uint32Array(2), () => {}));
attempt("zlib init level type", () => new NativeZlib(1).init(15, "x", 8, 0, new Uint32Array(2), () => {}, undefined));
attempt("zlib init level fraction", () => new NativeZlib(1).init(15, 1.5, 8, 0, new Uint32Array(2), () => {}, undefined));
attempt("zlib init writeResult", () => new NativeZlib(1).init(15, -1, 8, 0, new Uint8Array(8), () => {}, undefined));
attempt("zlib init writeResult short", () => new NativeZlib(1).init(15, -1, 8, 0, new Uint32Array(1), () => {}, undefined));
attempt("zlib init callback", () => new NativeZlib(1).init(15, -1, 8, 0, new Uint32Array(2), 5, undefined));
attempt("zlib init dictionary", () => new NativeZlib(1).init(15, -1, 8, 0, new Uint32Array(2), () => {}, "dict"));
attempt("zstd init five", () => new NativeZstd(10).init(new Uint32Array(1), undefined, new Uint32Array(2), () => {}, 1));
attempt("zstd pledged 2**32", () => new NativeZstd(10).init(new Uint32Array(1), 2 ** 32, new Uint32Array(2), () => {}));
attempt("zstd bad parameter", () => {
  const p = new Uint32Array(5).fill(-1);
  p[3] = 1;
  return new NativeZstd(10).init(p, undefined, new Uint32Array(2), () => {});
});
{
  // A pledged size that the input exceeds is zstd's error, reported through onerror.
  const h = new NativeZstd(10);
  const events = [];
  h.onerror = (message, errno, code) => events.push([message, errno, code].join(" | "));
  console.log("zstd pledged init", h.init(new Uint32Array(1).fill(-1), 5, new Uint32Array(2), () => {}));
  h.writeSync(0, Buffer.alloc(10), 0, 10, out, 0, 64);
  h.writeSync(2, null, 0, 0, out, 0, 64);
  console.log("zstd pledged", events.join(";"));
}
attempt("onerror non-function ignored", () => {
  const h = new NativeZlib(2);
  const before = h.onerror;
  h.onerror = 5;
  return [before, h.onerror].join(",");
});

// Dictionaries: missing and wrong ones are reported as node reports them.
const dictionary = Buffer.from("a shared dictionary of common words");
const withDict = zlib.deflateSync("common words of a shared dictionary", { dictionary });
for (const opts of [{}, { dictionary: Buffer.from("something else entirely") }, { dictionary }])
  try {
    console.log("dictionary", zlib.inflateSync(withDict, opts).toString());
  } catch (e) {
    console.log("dictionary", e.code, e.errno, e.message);
  }

// Asynchronous writes: a second write while one runs, close during a write, the completion order.
{
  const { handle, state, events } = ready(2);
  const data = zlib.deflateSync(Buffer.alloc(1000, 97));
  handle.write(4, data, 0, data.length, Buffer.alloc(2000), 0, 2000);
  attempt("second write", () => handle.write(4, data, 0, data.length, out, 0, 64));
  handle.close();
  attempt("write during close", () => handle.writeSync(4, data, 0, data.length, out, 0, 64));
  // Inside the completion's callback the close is still pending.
  const second = ready(2);
  second.handle.write(4, data, 0, data.length, Buffer.alloc(2000), 0, 2000);
  second.handle.close();
  second.events.push = function (line) {
    attempt("write in callback", () => second.handle.writeSync(4, data, 0, data.length, out, 0, 64));
    return Array.prototype.push.call(this, line);
  };
  // Each stage runs once the loop has nothing left to do: every completion, a stray one too, has
  // come, however long the pool took.
  let bad;
  const stages = [
    () => {
      console.log("async", events.join(";"));
      bad = ready(2);
      bad.handle.write(4, Buffer.from("garbage!"), 0, 8, Buffer.alloc(64), 0, 64);
    },
    () => {
      console.log("async error", bad.events.join(";"), [...bad.state].join(" "));
      unzipSplit();
    },
  ];
  process.on("beforeExit", () => stages.length && stages.shift()());
}

// Unzip decides the wrapper from the magic bytes, also when they come in separate writes (run
// after the writes above, so its line cannot overtake theirs).
function unzipSplit() {
  const gz = zlib.gzipSync("two writes");
  const u = zlib.createUnzip();
  const parts = [];
  u.on("data", (d) => parts.push(d));
  u.on("end", () => console.log("unzip split", Buffer.concat(parts).toString()));
  u.write(gz.subarray(0, 1));
  u.end(gz.subarray(1));
}
// Two gzip members in one input decode as one; zero bytes after a member end it.
console.log("members", zlib.gunzipSync(Buffer.concat([zlib.gzipSync("one "), zlib.gzipSync("two")])).toString(),
  zlib.gunzipSync(Buffer.concat([zlib.gzipSync("padded"), Buffer.alloc(8)])).toString());
