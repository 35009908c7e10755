# CompressionStream and DecompressionStream (globals and node:stream/web) over node:zlib: round
# trips of every format in one and in many chunks, output node:zlib reads and the reverse, bad
# formats, corrupt and truncated input, chunks that are not bytes, and getters on wrong receivers.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > compression.mjs <<'EOF2'
import * as web from "node:stream/web";
import zlib from "node:zlib";
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`;
const collect = async (rs) => { const out = []; for await (const c of rs) out.push(...c); return Uint8Array.from(out); };
async function through(ts, chunks) {
  const w = ts.writable.getWriter();
  const done = collect(ts.readable);
  for (const c of chunks) w.write(c).catch(() => {});
  w.close().catch(() => {});
  return done;
}
const text = (b) => new TextDecoder().decode(b);
const big = new Uint8Array(200000).map((_, i) => (i * 7) % 251);
const chunksOf = (b, n) => { const out = []; for (let i = 0; i < b.length; i += n) out.push(b.subarray(i, i + n)); return out; };

log("-- globals");
for (const name of ["CompressionStream", "DecompressionStream"])
  log(name, typeof globalThis[name], globalThis[name] === web[name]);

log("-- round trips");
for (const format of ["gzip", "deflate", "deflate-raw", "brotli", "zstd"]) {
  const packed = await through(new CompressionStream(format), [new TextEncoder().encode("hello")]);
  const back = await through(new DecompressionStream(format), [packed]);
  const bigPacked = await through(new CompressionStream(format), chunksOf(big, 4096));
  const bigBack = await through(new DecompressionStream(format), chunksOf(bigPacked, 1000));
  log(format, text(back), bigBack.length, bigBack.every((v, i) => v === big[i]));
}

log("-- with node:zlib");
const hello = new TextEncoder().encode("hello zlib");
log("gunzipSync", zlib.gunzipSync(await through(new CompressionStream("gzip"), [hello])).toString());
log("inflateSync", zlib.inflateSync(await through(new CompressionStream("deflate"), [hello])).toString());
log("inflateRawSync", zlib.inflateRawSync(await through(new CompressionStream("deflate-raw"), [hello])).toString());
log("gzipSync", text(await through(new DecompressionStream("gzip"), [zlib.gzipSync("from gzipSync")])));
log("deflateRawSync", text(await through(new DecompressionStream("deflate-raw"), [zlib.deflateRawSync("raw")])));
log("buffer source kinds", text(await through(new DecompressionStream("deflate"), [zlib.deflateSync("ab").buffer.slice(0)].map((b) => new DataView(b)))));

log("-- bad format");
for (const format of ["br", "GZIP", undefined, { toString: () => "gzip" }]) {
  for (const C of [CompressionStream, DecompressionStream]) {
    try { new C(format); log("accepted", String(format)); } catch (e) { log(C.name, String(format), err(e)); }
  }
}

log("-- corrupt input");
const corrupt = [
  ["gzip", "garbage", new TextEncoder().encode("this is not gzip data")],
  ["deflate", "garbage", new Uint8Array([1, 2, 3, 4, 5, 6])],
  ["gzip", "truncated", zlib.gzipSync("x".repeat(1000)).subarray(0, 10)],
  ["deflate", "trailing", Buffer.concat([zlib.deflateSync("x"), Buffer.from([1, 2])])],
];
for (const [format, what, bytes] of corrupt) {
  const ds = new DecompressionStream(format);
  const w = ds.writable.getWriter();
  const wrote = w.write(bytes).then(() => "ok", (e) => e.name);
  const closed = w.close().then(() => "ok", (e) => e.name);
  const got = await collect(ds.readable).then((b) => "read " + b.length, (e) => "read " + err(e));
  log(format, what, got, await wrote, await closed);
}

log("-- bad chunks");
for (const chunk of [5, null, [1, 2]]) {
  const w = new CompressionStream("gzip").writable.getWriter();
  log(JSON.stringify(chunk), await w.write(chunk).then(() => "ok", (e) => err(e)));
}

log("-- receivers");
const getter = Object.getOwnPropertyDescriptor(CompressionStream.prototype, "readable").get;
try { getter.call(new DecompressionStream("gzip")); } catch (e) { log(err(e)); }
try { Object.getOwnPropertyDescriptor(DecompressionStream.prototype, "writable").get.call({}); } catch (e) { log(err(e)); }
try { CompressionStream("gzip"); } catch (e) { log(e.name); }
const cs = new CompressionStream("deflate");
log(cs.readable instanceof ReadableStream, cs.writable instanceof WritableStream, Object.prototype.toString.call(cs));
EOF2

check_run compression 0 "-- globals
CompressionStream function true
DecompressionStream function true
-- round trips
gzip hello 200000 true
deflate hello 200000 true
deflate-raw hello 200000 true
brotli hello 200000 true
zstd hello 200000 true
-- with node:zlib
gunzipSync hello zlib
inflateSync hello zlib
inflateRawSync hello zlib
gzipSync from gzipSync
deflateRawSync raw
buffer source kinds ab
-- bad format
CompressionStream br TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received 'br'
DecompressionStream br TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received 'br'
CompressionStream GZIP TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received 'GZIP'
DecompressionStream GZIP TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received 'GZIP'
CompressionStream undefined TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received undefined
DecompressionStream undefined TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received undefined
CompressionStream gzip TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received { toString: [Function: toString] }
DecompressionStream gzip TypeError ERR_INVALID_ARG_VALUE: The argument 'format' must be one of: deflate, deflate-raw, gzip, brotli, zstd. Received { toString: [Function: toString] }
-- corrupt input
gzip garbage read Error Z_DATA_ERROR: incorrect header check ok Error
deflate garbage read Error Z_DATA_ERROR: incorrect header check ok Error
gzip truncated read Error Z_BUF_ERROR: unexpected end of file ok Error
deflate trailing read 1 ok ok
-- bad chunks
5 TypeError ERR_INVALID_ARG_TYPE: The \"chunk\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5)
null TypeError ERR_STREAM_NULL_VALUES: May not write null values to stream
[1,2] TypeError ERR_INVALID_ARG_TYPE: The \"chunk\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received an instance of Array
-- receivers
TypeError: The CompressionStream.readable getter can only be used on instances of CompressionStream
TypeError: The DecompressionStream.writable getter can only be used on instances of DecompressionStream
TypeError
true true [object CompressionStream]" "" compression.mjs
exit $((failures > 0))
