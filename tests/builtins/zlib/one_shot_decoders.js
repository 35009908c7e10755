// The one-shot decoders (inflate, gunzip, unzip, inflateRaw; sync and callback) on a table of
// inputs, well-formed and not: every result (length and CRC) and every error (code, errno,
// message) as node gives them, and the same through the stream (options that are not defaults).
const zlib = require("zlib");
const { AsyncLocalStorage } = require("async_hooks");

let seed = 99;
const random = (n) => {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return b;
};
const text = Buffer.from("one shot, two shots, three shots of text. ".repeat(3000));
const noise = random(70000);
const gz = zlib.gzipSync(text);
const df = zlib.deflateSync(text);
const raw = zlib.deflateRawSync(text);
const flip = (buf, at, mask = 1) => {
  const copy = Buffer.from(buf);
  copy[at < 0 ? copy.length + at : at] ^= mask;
  return copy;
};
// A gzip header with FHCRC: zlib checks the header's CRC.
const withHeaderCrc = (good) => {
  const header = Buffer.from([0x1f, 0x8b, 8, 2, 0, 0, 0, 0, 0, 3]);
  const crc = Buffer.alloc(2);
  crc.writeUInt16LE((zlib.crc32(header) ^ (good ? 0 : 1)) & 0xffff);
  return Buffer.concat([header, crc, gz.subarray(10)]);
};
// A zlib header stating a 512-byte window over data that reaches 32 KiB back.
const smallWindowHeader = (() => {
  const far = Buffer.concat([noise.subarray(0, 30000), noise.subarray(0, 3000)]);
  const data = Buffer.from(zlib.deflateSync(far));
  data[0] = 0x18;
  data[1] = 0;
  data[1] = 31 - ((data[0] * 256) % 31);
  return data;
})();

const inputs = {
  "empty": Buffer.alloc(0),
  "gzip text": gz,
  "gzip noise": zlib.gzipSync(noise),
  "gzip empty content": zlib.gzipSync(""),
  "gzip three members": Buffer.concat([zlib.gzipSync("a"), zlib.gzipSync(""), zlib.gzipSync(text)]),
  "gzip member, zeros, junk": Buffer.concat([gz, Buffer.alloc(7), Buffer.from("junk")]),
  "gzip member, junk": Buffer.concat([gz, Buffer.from("junk")]),
  "gzip member, bad member": Buffer.concat([gz, flip(gz, -6)]),
  "gzip truncated": gz.subarray(0, gz.length - 3),
  "gzip header only": gz.subarray(0, 10),
  "gzip bad crc": flip(gz, -6),
  "gzip bad length": flip(gz, -1),
  "gzip bad method": flip(gz, 2),
  "gzip reserved flag": flip(gz, 3, 0x20),
  "gzip header crc good": withHeaderCrc(true),
  "gzip header crc bad": withHeaderCrc(false),
  "gzip bomb": zlib.gzipSync(Buffer.alloc(24 << 20)),
  "zlib text": df,
  "zlib level 0": zlib.deflateSync(noise, { level: 0 }),
  "zlib 2 MB": zlib.deflateSync(Buffer.concat([random(1 << 20), text, random(1 << 20)])),
  "zlib window 9": zlib.deflateSync(text, { windowBits: 9 }),
  "zlib small window, far data": smallWindowHeader,
  "zlib dictionary": zlib.deflateSync(text, { dictionary: Buffer.from("shots") }),
  "zlib trailing junk": Buffer.concat([df, Buffer.from("junk")]),
  "zlib truncated": df.subarray(0, df.length - 1),
  "zlib bad adler": flip(df, -1),
  "zlib corrupt body": flip(df, 40, 0x10),
  "raw text": raw,
  "raw bomb": zlib.deflateRawSync(Buffer.alloc(9 << 20, 7)),
  "raw trailing junk": Buffer.concat([raw, Buffer.from("junk")]),
  "raw truncated": raw.subarray(0, 100),
  "raw corrupt": flip(raw, 2, 0x40),
  "one byte 0x1f": Buffer.from([0x1f]),
  "garbage": Buffer.from("this is not compressed"),
};
const fns = ["inflate", "gunzip", "unzip", "inflateRaw"];
const show = (e, r) => e ? `${e.code} ${e.errno} ${e.message}` : `${r.length} ${zlib.crc32(r)} ${Buffer.isBuffer(r)}`;
const run = (fn, input, opts) => {
  try {
    return show(null, zlib[fn + "Sync"](input, opts));
  } catch (e) {
    return show(e);
  }
};

for (const [name, input] of Object.entries(inputs))
  for (const fn of fns) {
    const fast = run(fn, input);
    const stream = run(fn, input, { chunkSize: 1024 });
    console.log(`${name} | ${fn} | ${fast}${fast === stream ? "" : ` | stream gives ${stream}`}`);
  }

// Damaged streams: the default road (libdeflate first) and the stream road agree on each.
{
  let differing = 0;
  let tried = 0;
  const sources = [zlib.gzipSync(text.subarray(0, 3000)), zlib.deflateSync(noise.subarray(0, 2000)), zlib.deflateRawSync(text.subarray(0, 5000), { level: 1 }), zlib.deflateRawSync(text.subarray(0, 500), { strategy: zlib.constants.Z_FIXED })];
  for (let i = 0; i < 1500; i++) {
    const source = sources[i % sources.length];
    const damaged = Buffer.from(source);
    for (let k = 0; k <= i % 3; k++) damaged[random(4).readUInt32LE() % damaged.length] ^= 1 << (i % 8);
    for (const fn of fns) {
      tried++;
      if (run(fn, damaged) !== run(fn, damaged, { chunkSize: 16384 })) differing++;
    }
  }
  console.log("damaged streams:", tried, "differing:", differing);
}

// What reaches the decoders besides a Buffer.
const typed = [
  ["string", gz.toString("latin1")],
  ["Uint16Array", (() => {
    const wide = new Uint16Array(Math.ceil(gz.length / 2));
    Buffer.from(wide.buffer).set(gz);
    return wide;
  })()],
  ["DataView", (() => {
    const bytes = new Uint8Array(gz.length + 5);
    bytes.set(gz, 3);
    return new DataView(bytes.buffer, 3, gz.length);
  })()],
  ["ArrayBuffer", new Uint8Array(gz).buffer],
  ["number", 42],
  ["String object", new String("x")],
];
for (const [name, input] of typed) console.log(`${name} | gunzip | ${run("gunzip", input)}`);
for (const opts of [null, {}, { info: true }]) {
  const r = zlib.gunzipSync(gz, opts);
  console.log("options", JSON.stringify(opts), Buffer.isBuffer(r) ? "buffer" : Object.keys(r).join(","));
}
// Options are read as properties: a class's getter and a hidden own property count.
class Limited { get maxOutputLength() { return 10; } }
const optionObjects = [["class getter", new Limited()], ["hidden own", Object.defineProperty({}, "info", { value: true })], ["no prototype", Object.create(null)]];
for (const [name, opts] of optionObjects) {
  let r;
  try { r = zlib.gunzipSync(gz, opts); } catch (e) { r = e.code; }
  console.log("options", name, typeof r === "string" ? r : Buffer.isBuffer(r) ? "buffer" : Object.keys(r).join(","));
}

// The callback forms, in the order of the table.
const results = [];
let pending = 0;
const storage = new AsyncLocalStorage();
for (const [name, input] of Object.entries(inputs))
  for (const fn of fns) {
    pending++;
    const index = results.length;
    results.push(null);
    storage.run(index, () =>
      zlib[fn](input, (e, r) => {
        results[index] = `${name} | ${fn} callback | ${show(e, r)}${storage.getStore() === index ? "" : " | lost context"}`;
        if (--pending === 0) afterCallbacks();
      }));
  }

function afterCallbacks() {
  console.log(results.join("\n"));
  process.once("uncaughtException", (e) => console.log("thrown from the callback reaches uncaughtException:", e.message));
  zlib.gunzip(gz, () => {
    throw new Error("from callback");
  });
}
