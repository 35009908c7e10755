// deflateSync, gzipSync and deflateRawSync with no option or only a level compress the whole input
// into one output: the bytes (length and CRC) equal node's and the stream's (the same call with a
// second option, which the stream reads) for every level, on inputs of each kind a view can be;
// options the whole road leaves to the stream (odd levels, getters, inherited or extra keys, info,
// maxOutputLength) give node's result or error; so do the callback forms; outputs stay whole after
// later calls reuse memory.
const zlib = require("zlib");

let seed = 11;
const random = (n) => {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return b;
};
const words = "one two three four five six seven eight nine ten".split(" ");
let prose = "";
for (let i = 0, x = 5; prose.length < 3 << 20; i++) prose += words[(x = (x * 69069 + 1) >>> 0) % words.length] + (i % 11 ? " " : "\n");
const text = Buffer.from(prose);
const crc = (b) => zlib.crc32(b).toString(16).padStart(8, "0");
const show = (b) => (Buffer.isBuffer(b) ? `${b.length}:${crc(b)}` : `not a Buffer ${Object.prototype.toString.call(b)}`);
const inputs = {
  "text 3 MB": text,
  "random 200 KB": random(200000),
  "mixed 1.5 MB": Buffer.concat([random(500000), text.subarray(0, 1000000)]),
  "one byte": Buffer.from("x"),
  "empty": Buffer.alloc(0),
  "string": prose.slice(0, 50000) + "\u00e9\u4e2d",
  "subarray at 3": text.subarray(3, 70003),
  "ArrayBuffer": text.buffer.slice(text.byteOffset, text.byteOffset + 40000),
  "Uint16Array": new Uint16Array(text.buffer.slice(text.byteOffset, text.byteOffset + 40000)),
  "DataView": new DataView(text.buffer, text.byteOffset + 1, 30000),
};
const methods = ["deflateSync", "gzipSync", "deflateRawSync"];
const levels = [undefined, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
for (const [name, input] of Object.entries(inputs)) {
  for (const method of methods) {
    const row = [show(zlib[method](input)), show(zlib[method](input, {})), show(zlib[method](input, null))];
    let same = true;
    for (const level of levels) {
      const whole = zlib[method](input, { level });
      row.push(show(whole));
      if (show(whole) !== show(zlib[method](input, { level, chunkSize: 16384 }))) same = false;
    }
    console.log(name, method, row.join(" "), same ? "same as the stream" : "DIFFERENT from the stream");
  }
}

// Options the stream decides.
const small = text.subarray(0, 5000);
const cases = {
  "level 10": { level: 10 },
  "level -2": { level: -2 },
  "level 1.5": { level: 1.5 },
  "level '6'": { level: "6" },
  "level NaN": { level: NaN },
  "level -0": { level: -0 },
  "level getter": { get level() { return 2; } },
  "level inherited": Object.create({ level: 1 }),
  "level and windowBits": { level: 4, windowBits: 9 },
  "level and memLevel": { level: 4, memLevel: 1 },
  "fractions": { level: 7.9, windowBits: 12.5, memLevel: 6.5, strategy: 1.5 },
  "level and strategy": { level: 4, strategy: zlib.constants.Z_HUFFMAN_ONLY },
  "null prototype": Object.assign(Object.create(null), { level: 3 }),
  "class instance": new (class { constructor() { this.level = 3; } })(),
  "info": { info: true },
  "maxOutputLength 100": { maxOutputLength: 100 },
  "level and maxOutputLength 100": { level: 9, maxOutputLength: 100 },
  "string options": "level",
};
for (const [label, options] of Object.entries(cases)) {
  for (const method of methods) {
    try {
      const result = zlib[method](small, options);
      console.log(label, method, result && result.engine ? `info ${show(result.buffer)} ${result.engine.constructor.name}` : show(result));
    } catch (error) {
      console.log(label, method, error.name, error.code, error.message);
    }
  }
}
for (const bad of [undefined, 42, {}, [1, 2]]) {
  try {
    zlib.gzipSync(bad);
  } catch (error) {
    console.log("input", typeof bad, error.name, error.code);
  }
}
Object.prototype.level = 1;
console.log("level on Object.prototype", show(zlib.deflateSync(small)), show(zlib.deflateSync(small, {})));
delete Object.prototype.level;
// An option reached only through the prototype and not enumerable still sets it for the stream.
const packed = zlib.deflateSync(small);
for (const [name, value] of [["windowBits", 9], ["strategy", 2], ["memLevel", 1]]) {
  Object.defineProperty(Object.prototype, name, { value, configurable: true });
  const decoded = (() => { try { return show(zlib.inflateSync(packed, {})); } catch (error) { return error.code; } })();
  console.log("hidden", name, show(zlib.deflateSync(small, { level: 3 })), show(zlib.deflateSync(small, {})), decoded);
  delete Object.prototype[name];
}

// The callback forms give the sync form's bytes; options they leave to the stream give node's
// result or error; the callback runs in the caller's async context.
const { AsyncLocalStorage } = require("async_hooks");
const storage = new AsyncLocalStorage();
const callbackCases = [];
for (const [name, input] of Object.entries(inputs))
  for (const method of ["deflate", "gzip", "deflateRaw"])
    for (const options of [undefined, { level: 1 }, { level: 9 }, { level: 0 }, { level: 3, info: true }, { maxOutputLength: 64 }, { level: 11 }])
      callbackCases.push([name, input, method, options]);
let pending = callbackCases.length;
const callbackRows = new Array(callbackCases.length);
callbackCases.forEach(([name, input, method, options], i) => {
  const label = `${name} ${method} ${JSON.stringify(options)}`;
  const expected = (() => { try { const r = zlib[method + "Sync"](input, options); return show(r.engine ? r.buffer : r); } catch (error) { return error.code; } })();
  const done = (error, result) => {
    const got = error ? error.code : show(result && result.engine ? result.buffer : result);
    callbackRows[i] = `${label} ${got === expected ? "as sync" : `${got} against sync ${expected}`} store ${storage.getStore()}`;
    if (--pending === 0) console.log(callbackRows.join("\n"));
  };
  storage.run(i, () => {
    try {
      if (options === undefined) zlib[method](input, done);
      else zlib[method](input, options, done);
    } catch (error) {
      callbackRows[i] = `${label} threw ${error.code}`;
      if (--pending === 0) console.log(callbackRows.join("\n"));
    }
  });
});

// params() truncates fractions as the constructor does.
const stream = zlib.createDeflate({ level: 2.5 });
const parts = [];
stream.on("data", (chunk) => parts.push(chunk));
stream.on("end", () => console.log("params 8.5 midway", show(Buffer.concat(parts))));
stream.write(small, () => stream.params(8.5, 0.5, () => stream.end(text.subarray(5000, 20000))));

// Outputs of changing sizes, each made over the memory of dropped ones, still whole at the end.
const kept = [];
for (let round = 0; round < 3; round++) {
  for (const size of [3 << 20, 1 << 20, 2500000, 64 << 10]) {
    const input = Buffer.concat([random(size >> 2), text.subarray(0, size - (size >> 2))]);
    for (const method of methods) {
      const output = zlib[method](input, { level: 1 + round });
      if (round === 0) kept.push([method, size, input, output, show(output)]);
      else output.fill(round);
    }
    if (typeof gc === "function") gc();
  }
}
let whole = 0;
for (const [method, size, input, output, first] of kept) {
  const back = method === "gzipSync" ? zlib.gunzipSync(output) : method === "deflateSync" ? zlib.inflateSync(output) : zlib.inflateRawSync(output);
  if (show(output) === first && back.equals(input)) whole++;
  else console.log("changed", method, size);
}
console.log("outputs whole", whole, "of", kept.length);
