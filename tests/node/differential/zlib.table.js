// node:zlib: every one-call function in both forms (inputs of each type, options valid and not, info,
// maxOutputLength, damaged input), the stream classes (with and without new, write/flush/params/
// reset/close, bytesWritten, pipelines), crc32 and the constants. Compressed bytes are recorded where
// zlib and brotli make the same ones everywhere (small inputs at fixed levels).
const zlib = require("zlib");
const { pipeline, Readable, Writable } = require("stream");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const hex = (buffer) => Buffer.from(buffer).toString("hex");
const text = "hello hello hello zlib ".repeat(40);
const viaCallback = (fn, ...args) => new Promise((resolve) => {
  try { fn(...args, (error, result) => resolve(error ? ["error", error.code, error.message, error.errno] : ["ok", result])); } catch (error) { resolve(["threw", error.code, error.message]); }
});
const pairs = [["deflate", "inflate"], ["gzip", "gunzip"], ["deflateRaw", "inflateRaw"], ["deflate", "unzip"], ["gzip", "unzip"], ["brotliCompress", "brotliDecompress"]];
const inputs = { string: text, Buffer: Buffer.from(text), Uint16Array: new Uint16Array([1, 2, 3, 65535]), DataView: new DataView(new ArrayBuffer(6)), ArrayBuffer: new ArrayBuffer(5), empty: "" };

for (const [encode, decode] of pairs) {
  rows[`${encode}Sync ${decode}Sync round trips`] = () => Object.entries(inputs).map(([kind, input]) => [kind, hex(zlib[decode + "Sync"](zlib[encode + "Sync"](input)))]);
  rows[`${encode} ${decode} round trips`] = async () => {
    const out = [];
    for (const [kind, input] of Object.entries(inputs)) {
      const packed = await viaCallback(zlib[encode], input);
      const unpacked = await viaCallback(zlib[decode], packed[1]);
      out.push([kind, packed[0], unpacked[0], hex(unpacked[1])]);
    }
    return out;
  };
  rows[`${decode}Sync damaged`] = () => [Buffer.from("not compressed at all"), zlib[encode + "Sync"](text).subarray(0, 20), Buffer.alloc(0)].map((input) => attempt(() => hex(zlib[decode + "Sync"](input))));
  rows[`${decode} damaged`] = async () => [await viaCallback(zlib[decode], Buffer.from("not compressed at all")), await viaCallback(zlib[decode], zlib[encode + "Sync"](text).subarray(0, 20))];
}
rows["deflateSync bytes"] = () => [-1, 0, 1, 6, 9].map((level) => hex(zlib.deflateSync("abcabcabc", { level })));
rows["gzipSync bytes"] = () => hex(zlib.gzipSync("abc"));
rows["deflateRawSync bytes"] = () => hex(zlib.deflateRawSync("abc", { level: 9 }));
rows["deflate bytes"] = () => Promise.all([0, 6].map((level) => viaCallback(zlib.deflate, text, { level }).then(([, out]) => hex(out))));
rows["gzip bytes"] = () => viaCallback(zlib.gzip, "abc").then(([, out]) => hex(out));
rows["brotliCompressSync bytes"] = () => hex(zlib.brotliCompressSync("abcabcabc"));
rows["gzipSync bad input"] = () => [123, null, undefined, {}, [1, 2], true].map((input) => attempt(() => zlib.gzipSync(input)));
rows["gzip bad input"] = () => Promise.all([123, null, undefined, {}].map((input) => viaCallback(zlib.gzip, input).then((r) => [r[0], r[1], r[2], r[0] === "ok" ? r[1].length : 0])));
rows["gzip bad callback"] = () => [undefined, 5, "x", {}].map((callback) => attempt(() => zlib.gzip("abc", {}, callback)));
rows["gzip{defaultEncoding}"] = () => viaCallback(zlib.gzip, "6869", { defaultEncoding: "hex" }).then(([kind, out]) => [kind, zlib.gunzipSync(out).toString()]);
rows["deflate without options"] = () => viaCallback((cb) => zlib.deflate("abc", cb)).then(([kind, out]) => [kind, hex(zlib.inflateSync(out))]);

// Options, each with values in range, out of range and of the wrong type.
const optionCases = {
  chunkSize: [64, 16384, 63, 0, -1, "x", NaN, Infinity, null],
  windowBits: [8, 9, 15, 7, 16, 1.5, "x", null, 0],
  level: [-1, 0, 9, 1.5, -2, 10, "x", null],
  memLevel: [1, 9, 0, 10, "x"],
  strategy: [0, 4, -1, 5, "x"],
  flush: [0, 2, 5, 6, -1, "x"],
  finishFlush: [0, 4, 5, 6, "x"],
  maxOutputLength: [1, 100, 0, -1, 2 ** 53, "x"],
  dictionary: [Buffer.from("hello"), new ArrayBuffer(3), new Uint16Array(2), "hello", 5, null],
  info: [true, false, 1, "x"],
};
for (const [option, values] of Object.entries(optionCases)) {
  for (const kind of ["deflateSync", "gzipSync", "inflateSync", "deflateRawSync"]) {
    rows[`${kind}{${option}}`] = () => values.map((value) => {
      const input = kind === "inflateSync" ? zlib.deflateSync(text, option === "dictionary" && Buffer.isBuffer(value) ? { dictionary: value } : {}) : text;
      return attempt(() => { const out = zlib[kind](input, { [option]: value }); return out.buffer && !Buffer.isBuffer(out) ? ["info", out.buffer.length, out.engine.constructor.name, out.engine.bytesWritten] : out.length; });
    });
  }
  rows[`createDeflate{${option}}`] = () => values.map((value) => attempt(() => { const s = zlib.createDeflate({ [option]: value }); const r = [s._chunkSize, s._level, s._strategy, s._defaultFlushFlag, s._finishFlushFlag, s._maxOutputLength]; s.close(); return r; }));
}
// Every other entry point with each option: what it makes of the value (a length, or the error).
const zlibKinds = { Deflate: "deflate", Inflate: "inflate", Gzip: "gzip", Gunzip: "gunzip", DeflateRaw: "deflateRaw", InflateRaw: "inflateRaw", Unzip: "unzip" };
const brotliOptionCases = { chunkSize: [64, 10], flush: [0, 3, 4], finishFlush: [2, 9], maxOutputLength: [1, 1e6, 0], params: [{ 0: 0 }, { x: 1 }] };
const sample = { deflate: zlib.deflateSync(text), gzip: zlib.gzipSync(text), deflateRaw: zlib.deflateRawSync(text), brotliCompress: zlib.brotliCompressSync(text) };
const inputFor = (name) => ({ inflate: sample.deflate, gunzip: sample.gzip, unzip: sample.gzip, inflateRaw: sample.deflateRaw, brotliDecompress: sample.brotliCompress })[name] ?? text;
const described = (out) => (Buffer.isBuffer(out) ? out.length : ["info", out.buffer.length, out.engine.bytesWritten]);
const kindCases = [...Object.entries(zlibKinds).map(([cls, fn]) => [cls, fn, optionCases]), ["BrotliCompress", "brotliCompress", brotliOptionCases], ["BrotliDecompress", "brotliDecompress", brotliOptionCases]];
for (const [cls, fn, cases] of kindCases) {
  for (const [option, values] of Object.entries(cases)) {
    const opts = (value) => ({ [option]: value });
    if (!rows[`${fn}Sync{${option}}`]) rows[`${fn}Sync{${option}}`] = () => values.map((value) => attempt(() => described(zlib[fn + "Sync"](inputFor(fn), opts(value)))));
    rows[`${fn}{${option}}`] = () => Promise.all(values.map((value) => viaCallback(zlib[fn], inputFor(fn), opts(value)).then((r) => (r[0] === "ok" ? ["ok", described(r[1])] : r))));
    const streamWith = (make) => values.map((value) => attempt(() => { const s = make(opts(value)); const r = [s._chunkSize, s._defaultFlushFlag, s._finishFlushFlag, s._maxOutputLength, s._level, s._strategy]; s.close(); return r; }));
    rows[`${cls}{${option}}`] = () => streamWith((o) => new zlib[cls](o));
    if (!rows[`create${cls}{${option}}`]) rows[`create${cls}{${option}}`] = () => streamWith((o) => zlib["create" + cls](o));
  }
}
for (const name of Object.keys(zlib.constants).filter((name) => !name.startsWith("ZSTD_"))) rows[`constants.${name}`] = () => (name === "ZLIB_VERNUM" ? typeof zlib.constants[name] : zlib.constants[name]);
for (const name of ["Z_ASCII", "Z_BEST_COMPRESSION", "Z_BEST_SPEED", "Z_BINARY", "Z_BLOCK", "Z_BUF_ERROR", "Z_DATA_ERROR", "Z_DEFAULT_COMPRESSION", "Z_DEFAULT_STRATEGY", "Z_DEFLATED", "Z_ERRNO", "Z_FILTERED", "Z_FINISH", "Z_FIXED", "Z_FULL_FLUSH", "Z_HUFFMAN_ONLY", "Z_MEM_ERROR", "Z_NEED_DICT", "Z_NO_COMPRESSION", "Z_NO_FLUSH", "Z_OK", "Z_PARTIAL_FLUSH", "Z_RLE", "Z_STREAM_END", "Z_STREAM_ERROR", "Z_SYNC_FLUSH", "Z_TEXT", "Z_TREES", "Z_UNKNOWN", "Z_VERSION_ERROR"])
  rows[name] = () => [zlib[name], Object.getOwnPropertyDescriptor(zlib, name)?.enumerable];
// The classes inherit the stream statics.
const stream = require("stream");
for (const cls of [...Object.keys(zlibKinds), "BrotliCompress", "BrotliDecompress"])
  for (const name of ["addAbortSignal", "duplexPair", "finished", "getDefaultHighWaterMark", "isErrored", "isReadable", "pipeline", "setDefaultHighWaterMark"])
    rows[`${cls}.${name}`] = () => [typeof zlib[cls][name], zlib[cls][name] === stream[name]];
rows["deflateSync{windowBits} raw 8"] = () => { const opts = { windowBits: 8 }; const out = zlib.deflateRawSync(text, opts); return [opts.windowBits, hex(zlib.inflateRawSync(out, { windowBits: 9 })).length]; };
rows["gzipSync{windowBits} 8"] = () => attempt(() => zlib.gzipSync(text, { windowBits: 8 }).length);
rows["inflateSync{dictionary} missing"] = () => attempt(() => zlib.inflateSync(zlib.deflateSync(text, { dictionary: Buffer.from("hello") })));
rows["inflateSync{dictionary} wrong"] = () => attempt(() => zlib.inflateSync(zlib.deflateSync(text, { dictionary: Buffer.from("hello") }), { dictionary: Buffer.from("other") }));
rows["gunzipSync{maxOutputLength}"] = () => [10, 919, 920, 921].map((limit) => attempt(() => zlib.gunzipSync(zlib.gzipSync(text), { maxOutputLength: limit }).length));
rows["gunzip{maxOutputLength}"] = () => Promise.all([10, 920].map((limit) => viaCallback(zlib.gunzip, zlib.gzipSync(text), { maxOutputLength: limit }).then((r) => [r[0], r[1], r[0] === "ok" ? r[1].length : r[2]])));
rows["brotliDecompressSync{maxOutputLength}"] = () => [10, 920].map((limit) => attempt(() => zlib.brotliDecompressSync(zlib.brotliCompressSync(text), { maxOutputLength: limit }).length));
rows["gzip{info}"] = () => viaCallback(zlib.gzip, text, { info: true }).then(([kind, r]) => [kind, r.buffer.length, r.engine.constructor.name, r.engine.bytesWritten, r.engine._closed, r.engine.destroyed]);
rows["gzipSync{info}"] = () => { const r = zlib.gzipSync(text, { info: true }); return [r.buffer.length, r.engine.constructor.name, r.engine.bytesWritten, r.engine._closed]; };
rows["inflateSync{finishFlush}"] = () => [zlib.constants.Z_SYNC_FLUSH, zlib.constants.Z_FINISH].map((finishFlush) => attempt(() => zlib.inflateSync(zlib.deflateSync(text).subarray(0, 30), { finishFlush }).length));
rows["gunzipSync trailing bytes"] = () => [Buffer.concat([zlib.gzipSync("a"), zlib.gzipSync("b")]), Buffer.concat([zlib.gzipSync("a"), Buffer.from("junk")]), Buffer.concat([zlib.gzipSync("a"), Buffer.alloc(10)])].map((input) => attempt(() => zlib.gunzipSync(input).toString()));
rows["gunzip trailing bytes"] = () => viaCallback(zlib.gunzip, Buffer.concat([zlib.gzipSync("a"), zlib.gzipSync("b")])).then((r) => [r[0], String(r[1])]);

const brotli = zlib.constants;
rows["brotliCompressSync{params}"] = () => [{ [brotli.BROTLI_PARAM_QUALITY]: 4 }, { [brotli.BROTLI_PARAM_MODE]: brotli.BROTLI_MODE_TEXT, [brotli.BROTLI_PARAM_SIZE_HINT]: 100 }, { 100: 1 }, { x: 1 }, { [brotli.BROTLI_PARAM_QUALITY]: "4" }, { [brotli.BROTLI_PARAM_QUALITY]: true }, { [brotli.BROTLI_PARAM_QUALITY]: 100 }].map((params) => attempt(() => hex(zlib.brotliDecompressSync(zlib.brotliCompressSync("abc", { params })))));
rows["brotliCompressSync{chunkSize}{flush}"] = () => [{ chunkSize: 10 }, { flush: 3 }, { finishFlush: 9 }, { chunkSize: 64, flush: brotli.BROTLI_OPERATION_FLUSH }].map((opts) => attempt(() => zlib.brotliCompressSync(text, opts).length));
rows["brotliDecompress{params}"] = () => viaCallback(zlib.brotliDecompress, zlib.brotliCompressSync(text), { params: { [brotli.BROTLI_DECODER_PARAM_LARGE_WINDOW]: true } }).then((r) => [r[0], r[1].length]);

rows["crc32"] = () => [["hello"], [Buffer.from("hello")], ["world", zlib.crc32("hello ")], [""], [new Uint8Array([1, 2, 3])], ["héllo"], [Buffer.alloc(0), 5]].map((args) => attempt(() => zlib.crc32(...args)));
rows["crc32 bad"] = () => [[5], [null], [{}], ["x", "y"], ["x", -1], ["x", 2 ** 32], ["x", 1.5], [new ArrayBuffer(2)]].map((args) => attempt(() => zlib.crc32(...args)));
rows["constants"] = () => ["Z_NO_FLUSH", "Z_PARTIAL_FLUSH", "Z_SYNC_FLUSH", "Z_FULL_FLUSH", "Z_FINISH", "Z_BLOCK", "Z_OK", "Z_STREAM_END", "Z_NEED_DICT", "Z_ERRNO", "Z_DATA_ERROR", "Z_BUF_ERROR", "Z_DEFAULT_COMPRESSION", "Z_MIN_CHUNK", "Z_DEFAULT_CHUNK", "DEFLATE", "UNZIP", "BROTLI_DECODE", "BROTLI_ENCODE", "BROTLI_OPERATION_FLUSH", "BROTLI_PARAM_QUALITY", "BROTLI_MAX_QUALITY", "BROTLI_DEFAULT_WINDOW"].map((name) => [name, zlib.constants[name], zlib[name]]);
rows["constants frozen"] = () => [Object.isFrozen(zlib.constants), attempt(() => { "use strict"; zlib.constants.Z_OK = 5; })[0], Object.getOwnPropertyDescriptor(zlib, "Z_OK")];
rows["codes"] = () => [zlib.codes.Z_OK, zlib.codes.Z_DATA_ERROR, zlib.codes["-3"], zlib.codes["2"], Object.isFrozen(zlib.codes)];

// The classes, by `new`, by a plain call and by the create functions.
const classes = ["Deflate", "Inflate", "Gzip", "Gunzip", "DeflateRaw", "InflateRaw", "Unzip", "BrotliCompress", "BrotliDecompress"];
for (const name of classes) {
  rows[`${name} constructed`] = () => {
    const made = [new zlib[name](), zlib[name](), zlib["create" + name]()];
    const facts = made.map((s) => [s instanceof zlib[name], s instanceof require("stream").Transform, s.bytesWritten, s._closed, typeof s.params, typeof s.flush, typeof s.reset]);
    made.forEach((s) => s.close());
    return facts;
  };
  rows[`create${name}{chunkSize} bad`] = () => [{ chunkSize: 1 }, { flush: 99 }, { finishFlush: -1 }, { maxOutputLength: 0 }, "x", 5].map((opts) => attempt(() => zlib["create" + name](opts).close()));
}
const collect = (stream) => new Promise((resolve) => { const parts = []; stream.on("data", (d) => parts.push(d)); stream.on("end", () => resolve(Buffer.concat(parts))); stream.on("error", (e) => resolve(["error", e.code, e.message])); });
rows["createGzip events"] = (record) => new Promise((resolve) => {
  const g = zlib.createGzip();
  for (const event of ["finish", "end", "close", "prefinish"]) g.on(event, () => record(event, g.bytesWritten, g._closed));
  collect(g).then((out) => resolve([zlib.gunzipSync(out).toString().length, g.bytesWritten]));
  g.write("abc"); g.write(Buffer.from("def")); g.end("ghi");
});
rows["createDeflate#flush"] = (record) => new Promise((resolve) => {
  const d = zlib.createDeflate();
  const parts = [];
  d.on("data", (chunk) => parts.push(chunk));
  d.write("abc");
  d.flush(() => {
    record("flushed", hex(zlib.inflateSync(Buffer.concat(parts), { finishFlush: zlib.constants.Z_SYNC_FLUSH })));
    d.flush(zlib.constants.Z_SYNC_FLUSH, () => { record("again"); d.end(); });
  });
  d.on("end", () => { record("end", hex(zlib.inflateSync(Buffer.concat(parts)))); d.flush(() => { record("after end"); resolve(); }); });
});
rows["createDeflate#params"] = (record) => new Promise((resolve) => {
  const d = zlib.createDeflate({ level: 1 });
  const parts = [];
  d.on("data", (chunk) => parts.push(chunk));
  d.write(text);
  record("bad", attempt(() => d.params(10, 0)), attempt(() => d.params(1, 9)), attempt(() => d.params("x", 0)));
  d.params(9, zlib.constants.Z_FILTERED, () => {
    record("changed", d._level, d._strategy);
    d.params(9, zlib.constants.Z_FILTERED, () => { record("same"); d.end(text); });
  });
  d.on("end", () => resolve(zlib.inflateSync(Buffer.concat(parts)).length));
});
rows["createInflate#reset"] = () => {
  const i = zlib.createInflate();
  const first = attempt(() => i.reset());
  i.close();
  return [first, attempt(() => i.reset())];
};
rows["createGunzip#close"] = (record) => new Promise((resolve) => {
  const g = zlib.createGunzip();
  g.on("close", () => record("close", g._closed, g.destroyed));
  g.close(() => { record("callback"); resolve(attempt(() => g.write("abc"))); });
});
rows["createGunzip damaged"] = (record) => new Promise((resolve) => {
  const g = zlib.createGunzip();
  g.on("error", (error) => { record("error", error.code, error.errno, error.message); });
  g.on("close", () => resolve([g.destroyed, g._closed]));
  g.end("not gzip at all");
});
rows["createInflate write after end of data"] = () => collect((() => { const i = zlib.createInflate(); i.end(Buffer.concat([zlib.deflateSync("abc"), Buffer.from("trailing")])); return i; })()).then((out) => String(out));
rows["createDeflateRaw#_processChunk"] = () => { const d = zlib.createDeflateRaw(); const out = d._processChunk(Buffer.from(text), zlib.constants.Z_FINISH); return [zlib.inflateRawSync(out).length, d._closed, d.bytesWritten]; };
rows["createBrotliCompress#flush"] = () => new Promise((resolve) => {
  const b = zlib.createBrotliCompress();
  const parts = [];
  b.on("data", (chunk) => parts.push(chunk));
  b.write("abc");
  b.flush(() => { const so = Buffer.concat(parts); b.end(); b.on("end", () => resolve([so.length > 0, zlib.brotliDecompressSync(Buffer.concat(parts)).toString()])); });
});
rows["createGzip pipeline"] = () => new Promise((resolve) => {
  const chunks = [];
  for (let i = 0; i < 200; i++) chunks.push(Buffer.alloc(4096, i));
  let total = 0;
  const parts = [];
  pipeline(Readable.from(chunks), zlib.createGzip({ chunkSize: 1024 }), zlib.createGunzip(), new Writable({ write(chunk, _, cb) { total += chunk.length; parts.push(chunk[0]); cb(); } }), (error) => resolve([error ?? null, total]));
});
rows["createGunzip backpressure"] = () => new Promise((resolve) => {
  const big = zlib.gzipSync(Buffer.alloc(1 << 20, "a"));
  const g = zlib.createGunzip({ chunkSize: 1024, highWaterMark: 1024 });
  let total = 0, reads = 0;
  g.end(big);
  const step = () => { let chunk; while ((chunk = g.read()) !== null) { total += chunk.length; reads++; } };
  g.on("readable", step);
  g.on("end", () => resolve([total, reads > 100]));
});
rows["createUnzip bytesWritten"] = () => { const u = zlib.createUnzip(); return collect((u.end(zlib.gzipSync(text)), u)).then((out) => [out.length, u.bytesWritten]); };
rows["createDeflate bytesRead"] = () => { const d = zlib.createDeflate(); d.bytesWritten = 7; const r = [d.bytesRead]; d.bytesRead = 9; r.push(d.bytesWritten); d.close(); return r; };

// Brotli parameters out of range, option objects of the wrong kind, streams ended early and
// crc32 on each input kind.
rows["brotliCompressSync{params} bad"] = () => [{ [brotli.BROTLI_PARAM_QUALITY]: 12 }, { [brotli.BROTLI_PARAM_QUALITY]: -1 }, { [brotli.BROTLI_PARAM_LGWIN]: 30 }, { [brotli.BROTLI_PARAM_MODE]: 9 }, { 999: 1 }, { [brotli.BROTLI_PARAM_QUALITY]: "4" }, { [brotli.BROTLI_PARAM_QUALITY]: 1.5 }, 5, null]
  .map((params) => attempt(() => zlib.brotliCompressSync(text, { params }).length));
rows["brotliCompressSync{params} quality sizes"] = () => [0, 1, 5, 11].map((q) => zlib.brotliDecompressSync(zlib.brotliCompressSync(text, { params: { [brotli.BROTLI_PARAM_QUALITY]: q } })).toString() === text);
rows["brotliDecompressSync{params} bad"] = () => [{ [brotli.BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION]: 1 }, { 77: 1 }].map((params) => attempt(() => zlib.brotliDecompressSync(zlib.brotliCompressSync("x"), { params }).toString()));
rows["createBrotliCompress bad options"] = () => [5, "x", { chunkSize: 1 }, { flush: 99 }, { params: { 0: 99 } }].map((options) => attempt(() => { zlib.createBrotliCompress(options).destroy(); return "made"; }));
rows["deflateSync bad options kind"] = () => [5, "x", true, []].map((options) => attempt(() => zlib.deflateSync("abc", options).length));
rows["inflateSync bad dictionary"] = () => [attempt(() => zlib.inflateSync(zlib.deflateSync("abc", { dictionary: Buffer.from("dict") }))), attempt(() => zlib.inflateSync(zlib.deflateSync("abc", { dictionary: Buffer.from("dict") }), { dictionary: Buffer.from("other") }))];
rows["createGunzip truncated stream"] = (record) => new Promise((resolve) => {
  const g = zlib.createGunzip();
  g.on("error", (e) => { record("error", e.code, e.errno, e.message); resolve(); });
  g.on("end", () => { record("end"); resolve(); });
  g.resume();
  g.end(zlib.gzipSync(text).subarray(0, 30));
});
rows["createGunzip trailing garbage"] = () => new Promise((resolve) => {
  const out = [];
  const g = zlib.createGunzip();
  g.on("data", (c) => out.push(c));
  g.on("error", (e) => resolve(["error", e.code, Buffer.concat(out).length]));
  g.on("end", () => resolve(["end", Buffer.concat(out).length]));
  g.end(Buffer.concat([zlib.gzipSync("abc"), Buffer.from("garbage")]));
});
rows["gunzipSync concatenated members"] = () => zlib.gunzipSync(Buffer.concat([zlib.gzipSync("ab"), zlib.gzipSync("cd")])).toString();
rows["createDeflate write after end"] = (record) => new Promise((resolve) => {
  const d = zlib.createDeflate();
  d.on("error", (e) => { record("error", e.code, e.message); resolve(); });
  d.resume();
  d.end("a");
  d.write("b", (e) => { record("callback", e?.code); });
  setTimeout(resolve, 20);
});
rows["createInflate#close twice"] = (record) => new Promise((resolve) => { const i = zlib.createInflate(); i.on("close", () => record("close")); i.close(); i.close(() => record("second callback")); setTimeout(resolve, 20); });
rows["crc32"] = () => typeof zlib.crc32 === "function" ? [zlib.crc32("hello"), zlib.crc32(Buffer.from("hello")), zlib.crc32("world", zlib.crc32("hello ")), zlib.crc32(""), zlib.crc32(new Uint8Array([1, 2])), attempt(() => zlib.crc32(5)), attempt(() => zlib.crc32("a", "b"))] : "absent";
rows["codes"] = () => Object.entries(zlib.codes).slice(0, 20);


// Errors of bad, truncated and trailing data and of every option, the options' effects, the input
// kinds, the callback forms, the streams' events, flush and params, and the classes' chain.
const attemptZ = (call) => { try { const v = call(); return ["ok", Buffer.isBuffer(v) ? v.toString("hex") : v]; } catch (error) { return [error.name, error.code, error.errno, error.message]; } };
const repeated = Buffer.from("hello hello hello hello world ".repeat(20));
const sampleGzip = zlib.gzipSync(repeated), sampleDeflate = zlib.deflateSync(repeated), sampleRaw = zlib.deflateRawSync(repeated), sampleBrotli = zlib.brotliCompressSync(repeated);
rows["gunzipSync bad data"] = () => [attemptZ(() => zlib.gunzipSync(Buffer.from("nope"))), attemptZ(() => zlib.inflateSync(Buffer.from("nope"))), attemptZ(() => zlib.inflateRawSync(Buffer.from([0xff, 0xff]))), attemptZ(() => zlib.brotliDecompressSync(Buffer.from("nope"))), attemptZ(() => zlib.unzipSync(Buffer.from("nope")))];
rows["gunzipSync truncated"] = () => [attemptZ(() => zlib.gunzipSync(sampleGzip.subarray(0, 20))), attemptZ(() => zlib.inflateSync(sampleDeflate.subarray(0, 10))), attemptZ(() => zlib.brotliDecompressSync(sampleBrotli.subarray(0, 5))), attemptZ(() => zlib.gunzipSync(sampleGzip.subarray(0, sampleGzip.length - 4))), attemptZ(() => zlib.gunzipSync(Buffer.alloc(0))), attemptZ(() => zlib.inflateSync(Buffer.alloc(0)))];
rows["gunzipSync trailing data"] = () => [attemptZ(() => zlib.gunzipSync(Buffer.concat([sampleGzip, sampleGzip])).length), attemptZ(() => zlib.gunzipSync(Buffer.concat([sampleGzip, Buffer.from([0, 0, 0])])).length), attemptZ(() => zlib.gunzipSync(Buffer.concat([sampleGzip, Buffer.from("garbage")])).length), attemptZ(() => zlib.unzipSync(Buffer.concat([sampleGzip, sampleGzip])).length), attemptZ(() => zlib.inflateSync(Buffer.concat([sampleDeflate, Buffer.from("x")])).length)];
rows["inflateSync wrong format"] = () => [attemptZ(() => zlib.inflateSync(sampleGzip)), attemptZ(() => zlib.gunzipSync(sampleDeflate)), attemptZ(() => zlib.unzipSync(sampleDeflate).length), attemptZ(() => zlib.unzipSync(sampleGzip).length), attemptZ(() => zlib.inflateRawSync(sampleDeflate))];
rows["deflateSync bad options"] = () => [{ level: 10 }, { level: -2 }, { level: "1" }, { windowBits: 7 }, { windowBits: 16 }, { memLevel: 0 }, { memLevel: 10 }, { strategy: 5 }, { chunkSize: 10 }, { chunkSize: "x" }, { flush: 9 }, { finishFlush: -1 }, { dictionary: "x" }, { dictionary: 1 }, { info: 1 }, { maxOutputLength: 0 }, { maxOutputLength: 2 ** 53 }, 1, "x", null].map((o) => attemptZ(() => typeof zlib.deflateSync(repeated, o)));
rows["brotliCompressSync bad options"] = () => [{ params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 12 } }, { params: { 9999: 1 } }, { params: { [zlib.constants.BROTLI_PARAM_MODE]: "x" } }, { params: 1 }, { chunkSize: 1 }, { flush: 99 }, { maxOutputLength: -1 }].map((o) => attemptZ(() => typeof zlib.brotliCompressSync(repeated, o)));
rows["inflateSync{windowBits} 0"] = () => [attemptZ(() => zlib.inflateSync(sampleDeflate, { windowBits: 0 }).length), attemptZ(() => zlib.deflateSync(repeated, { windowBits: 0 })), attemptZ(() => zlib.gunzipSync(sampleGzip, { windowBits: 0 }).length), attemptZ(() => zlib.inflateRawSync(sampleRaw, { windowBits: 0 }))];
rows["deflateSync{windowBits} 8"] = () => [attemptZ(() => zlib.deflateSync(repeated, { windowBits: 8 })[1]), attemptZ(() => zlib.deflateRawSync(repeated, { windowBits: 8 }).length > 0), attemptZ(() => zlib.gzipSync(repeated, { windowBits: 8 }).length > 0)];
rows["inflateSync{maxOutputLength}"] = () => [attemptZ(() => zlib.inflateSync(sampleDeflate, { maxOutputLength: 10 })), attemptZ(() => zlib.brotliDecompressSync(sampleBrotli, { maxOutputLength: 10 })), attemptZ(() => zlib.inflateSync(sampleDeflate, { maxOutputLength: repeated.length }).length)];
rows["inflateSync{info}"] = () => { const r = zlib.inflateSync(sampleDeflate, { info: true }); return [Object.keys(r), r.buffer.length, r.engine.constructor.name, r.engine.bytesWritten]; };
rows["deflateSync{dictionary}"] = () => { const dict = Buffer.from("hello world"); const c = zlib.deflateSync(repeated, { dictionary: dict }); return [attemptZ(() => zlib.inflateSync(c, { dictionary: dict }).length), attemptZ(() => zlib.inflateSync(c)), attemptZ(() => zlib.inflateSync(c, { dictionary: Buffer.from("other") })), attemptZ(() => zlib.inflateRawSync(zlib.deflateRawSync(repeated, { dictionary: dict }), { dictionary: dict }).length)]; };
rows["deflateSync input kinds"] = () => ["str", new Uint8Array([1, 2]), new Uint16Array([1]), new DataView(new ArrayBuffer(2)), new ArrayBuffer(3), 1, null, undefined, {}, [1]].map((v) => attemptZ(() => zlib.deflateSync(v).length));
rows["gunzip bad data callback"] = () => new Promise((resolve) => zlib.gunzip(Buffer.from("bad"), (err, r) => resolve([err?.code, err?.errno, err?.message, r])));
rows["deflate{level} callback"] = () => new Promise((resolve) => zlib.deflate(repeated, { level: 1 }, (err, r) => resolve([err, zlib.inflateSync(r).length])));
rows["deflate bad callback"] = () => [attemptZ(() => zlib.deflate(repeated)), attemptZ(() => zlib.deflate(repeated, {}, 1)), attemptZ(() => zlib.deflate(1, () => {}))];
rows["createGzip event order"] = async (record) => { const g = zlib.createGzip(); for (const n of ["data", "end", "finish", "close", "error"]) g.on(n, (x) => record(n, n === "data" ? x.length > 0 : x)); g.end("abc"); await new Promise((r) => setTimeout(r, 20)); return [g.bytesWritten, g.destroyed, g._handle === null || g._handle === undefined]; };
rows["createGunzip error event order"] = async (record) => { const g = zlib.createGunzip(); for (const n of ["data", "end", "finish", "close", "error"]) g.on(n, (x) => record(n, n === "error" ? [x.code, x.errno, x.message] : n === "data" ? x.length : x)); g.end("not gzip"); await new Promise((r) => setTimeout(r, 20)); return g.destroyed; };
rows["Deflate#flush"] = async () => { const d = zlib.createDeflate(); const chunks = []; d.on("data", (c) => chunks.push(c)); d.write("abc"); await new Promise((r) => d.flush(r)); const n1 = Buffer.concat(chunks).length; d.flush(zlib.constants.Z_FULL_FLUSH, () => {}); d.end(); await new Promise((r) => d.on("end", r)); return [n1 > 0, zlib.inflateSync(Buffer.concat(chunks)).toString()]; };
rows["Deflate#params"] = async () => { const d = zlib.createDeflate(); const chunks = []; d.on("data", (c) => chunks.push(c)); d.write("abc"); const e = await new Promise((r) => d.params(9, zlib.constants.Z_DEFAULT_STRATEGY, r)); d.end("def"); await new Promise((r) => d.on("end", r)); return [e, zlib.inflateSync(Buffer.concat(chunks)).toString(), attemptZ(() => d.params(99, 0, () => {}))]; };
rows["Deflate#params bad"] = () => { const d = zlib.createDeflate(); return [attemptZ(() => d.params(10, 0)), attemptZ(() => d.params(1, 9)), attemptZ(() => zlib.createBrotliCompress().params)]; };
rows["Inflate#reset Inflate#close"] = async () => { const d = zlib.createInflate(); const r = [typeof d.reset(), typeof d.close]; const closed = await new Promise((res) => d.close(() => res("closed"))); return [r, closed, d.destroyed]; };
rows["Deflate#write after end"] = async (record) => { const d = zlib.createDeflate(); d.on("error", (e) => record("error", e.code)); d.end(); d.write("x", (e) => record("cb", e?.code)); await new Promise((r) => setTimeout(r, 10)); };
rows["Deflate Inflate Gzip classes"] = () => ["Deflate", "Inflate", "Gzip", "Gunzip", "DeflateRaw", "InflateRaw", "Unzip", "BrotliCompress", "BrotliDecompress"].map((c) => { const s = new zlib[c](); const r = [s.constructor.name, s._writableState.highWaterMark, s._readableState.highWaterMark, typeof s._handle, s.bytesWritten, Object.getPrototypeOf(Object.getPrototypeOf(s)).constructor.name]; s.close(); return r; });
rows["Deflate called without new"] = () => ["Deflate", "Gzip", "BrotliCompress"].map((c) => attemptZ(() => { const s = zlib[c](); s.close(); return s.constructor.name; }));
rows["crc32 more"] = () => typeof zlib.crc32 === "function" ? [zlib.crc32("hello"), zlib.crc32(Buffer.from("hello")), zlib.crc32("world", zlib.crc32("hello ")), attemptZ(() => zlib.crc32(1)), attemptZ(() => zlib.crc32("a", "b")), zlib.crc32(""), zlib.crc32(new Uint16Array([1]))] : "none";
rows["constants more"] = () => [Object.keys(zlib.constants).length, zlib.constants.Z_OK, zlib.constants.BROTLI_MAX_QUALITY, zlib.Z_BEST_COMPRESSION, zlib.codes?.Z_DATA_ERROR, zlib.codes?.["-3"], Object.isFrozen(zlib.constants), Object.keys(zlib).filter((k) => /^[a-z]/.test(k)).sort()];
rows["deflateSync output bytes"] = () => [zlib.deflateSync(repeated).toString("base64"), zlib.gzipSync(repeated).subarray(10).toString("base64"), zlib.deflateRawSync(repeated, { level: 1 }).toString("base64"), zlib.brotliCompressSync(repeated).toString("base64"), zlib.deflateSync("", {}).toString("hex"), zlib.gzipSync("").subarray(10).toString("hex"), zlib.brotliCompressSync("").toString("hex")];
rows["inflateSync{chunkSize} small"] = () => [zlib.inflateSync(sampleDeflate, { chunkSize: 64 }).length, zlib.gunzipSync(sampleGzip, { chunkSize: 64 }).length, zlib.brotliDecompressSync(sampleBrotli, { chunkSize: 64 }).length];
rows["inflateSync{finishFlush} partial"] = () => [attemptZ(() => zlib.inflateSync(sampleDeflate.subarray(0, sampleDeflate.length - 5), { finishFlush: zlib.constants.Z_SYNC_FLUSH }).length), attemptZ(() => zlib.gunzipSync(sampleGzip.subarray(0, sampleGzip.length - 8), { finishFlush: zlib.constants.Z_SYNC_FLUSH }).length), attemptZ(() => zlib.brotliDecompressSync(sampleBrotli.subarray(0, sampleBrotli.length - 2), { finishFlush: zlib.constants.BROTLI_OPERATION_FLUSH }).length)];
rows["deflate promisified"] = async () => { const { promisify } = require("util"); return [(await promisify(zlib.deflate)(repeated)).length > 0, await promisify(zlib.inflate)(Buffer.from("x")).then(() => "ok", (e) => e.code)]; };

const brotliCode = "a brotli decoding error's code names brotli's error in full, where node 20 drops its prefix (ERR__ERROR_...)";
module.exports = {
  module: "zlib",
  rows,
  differences: {
    "brotliDecompressSync damaged": brotliCode,
    "gunzipSync bad data": brotliCode,
    "constants more": "the module also has the zstd streams and functions and their constants",
    "brotliDecompress damaged": brotliCode,
    "createInflate#reset": "kiv's internal assertions do not ask the reader to report a bug in node",
  },
  knownDifferences: {},
};
