// Streams: output after each flush decodes on its own, params and reset between writes, piping
// through compressor and decompressor, close callbacks, bytesWritten.
const zlib = require("zlib");
const { pipeline, Readable, Writable } = require("stream");

function collect(stream, done) {
  const parts = [];
  stream.on("data", (d) => parts.push(d));
  stream.on("end", () => done(Buffer.concat(parts)));
}

function flushes(make, makeInverse, kinds, next) {
  const c = make();
  let sofar = Buffer.alloc(0);
  c.on("data", (d) => (sofar = Buffer.concat([sofar, d])));
  const lines = [];
  let i = 0;
  const step = () => {
    if (i === kinds.length) {
      c.end(() => {});
      c.on("end", () => {
        lines.push("end " + makeInverse(sofar).toString());
        console.log(lines.join(" / "));
        next();
      });
      return;
    }
    c.write("part" + i + " ");
    c.flush(kinds[i++], () => {
      lines.push(String(sofar.length > 0));
      step();
    });
  };
  step();
}

const steps = [
  (next) => flushes(() => zlib.createDeflate(), zlib.inflateSync, [zlib.constants.Z_SYNC_FLUSH, zlib.constants.Z_FULL_FLUSH, zlib.constants.Z_BLOCK], next),
  (next) => flushes(() => zlib.createBrotliCompress(), zlib.brotliDecompressSync, [zlib.constants.BROTLI_OPERATION_FLUSH, zlib.constants.BROTLI_OPERATION_FLUSH], next),
  (next) => {
    // A sync flush's output inflates with Z_SYNC_FLUSH as far as it goes.
    const d = zlib.createDeflate();
    d.write("hello ");
    d.flush(zlib.constants.Z_SYNC_FLUSH, () => {
      const out = d.read();
      console.log("partial", zlib.inflateSync(out, { finishFlush: zlib.constants.Z_SYNC_FLUSH }).toString());
      d.params(9, zlib.constants.Z_FILTERED, () => {
        console.log("params", d._level, d._strategy);
        d.params(9, zlib.constants.Z_FILTERED, () => {
          console.log("params unchanged");
          d.end("world");
          collect(d, (rest) => {
            console.log("after params", zlib.inflateSync(Buffer.concat([out, rest]), {}).toString());
            next();
          });
        });
      });
    });
  },
  (next) => {
    const input = Buffer.from("piped through both ends ".repeat(5000));
    const chunks = [];
    for (let i = 0; i < input.length; i += 7000) chunks.push(input.subarray(i, i + 7000));
    const received = [];
    const gz = zlib.createGzip({ level: 1 });
    pipeline(Readable.from(chunks), gz, zlib.createGunzip({ chunkSize: 64 }), new Writable({
      write(chunk, enc, cb) {
        received.push(chunk);
        cb();
      },
    }), (err) => {
      console.log("pipeline", err, Buffer.concat(received).equals(input), gz.bytesWritten === input.length);
      next();
    });
  },
  (next) => {
    const g = zlib.createGzip();
    g.write("first");
    g.reset();
    g.end("second");
    collect(g, (out) => {
      console.log("close", typeof g.close, g._closed);
      const z = zlib.createDeflate();
      z.close(() => {
        console.log("closed", z._closed, z.destroyed);
        next();
      });
    });
  },
  (next) => {
    // Errors of a stream reach its 'error' listener and destroy it.
    const u = zlib.createInflate();
    u.on("error", (e) => {
      console.log("stream error", e.code, e.errno, u.destroyed);
      next();
    });
    u.write(Buffer.from("definitely not deflate"));
  },
];
(function run(i) {
  if (i < steps.length) steps[i](() => run(i + 1));
})(0);
