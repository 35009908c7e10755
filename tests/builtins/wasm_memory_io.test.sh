# Bytes of a WebAssembly memory handed to a pool write, a pool read, a socket write, a one-shot
# compression on the pool or a compression stream's writes: memory.grow() detaches the memory's buffer even while it is pinned, and
# the memory is freed once collected, so the operation must not keep reading or writing it. Node's output: the peer gets the bytes written
# (never those of other memories that reuse the freed place), and a read lands in the view.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
cd "$work" || exit 1

mkfifo pool_fifo || exit 1
cat > pool_write.cjs <<'EOF2'
const fs = require("fs");
const cp = require("child_process");
const size = 4 << 20;
// The reader starts late and counts bytes of 0xab, which only the later memories hold.
const reader = cp.spawn("sh", ["-c", "sleep 0.5; od -An -v -tx1 pool_fifo | tr -s ' ' '\\n' | grep -c '^ab$' || true"], { stdio: ["ignore", "pipe", "inherit"] });
let out = "";
reader.stdout.on("data", (d) => (out += d));
reader.on("exit", () => console.log("foreign bytes read", out.trim()));
const fd = fs.openSync("pool_fifo", fs.constants.O_RDWR);
(() => {
  const memory = new WebAssembly.Memory({ initial: size >> 16 });
  const view = new Uint8Array(memory.buffer);
  view.fill(1);
  fs.write(fd, view, (e, n) => { console.log("write done", e ? e.code : n); fs.closeSync(fd); });
  memory.grow(1);
})();
setTimeout(() => {
  gc(); gc();
  setTimeout(() => {
    globalThis.keep = [];
    for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); }
  }, 50);
}, 50);
EOF2
check_kiv pool_write 0 "write done 4194304
foreign bytes read 0" "" --expose-gc pool_write.cjs

cat > pool_read.cjs <<'EOF2'
const fs = require("fs");
fs.writeFileSync("source.bin", Buffer.alloc(100000, 7));
const memory = new WebAssembly.Memory({ initial: 2 });
const view = new Uint8Array(memory.buffer, 16, 100000);
fs.open("source.bin", "r", (e, fd) => {
  fs.read(fd, view, 0, 100000, 0, (e, n, buffer) => {
    fs.closeSync(fd);
    const bytes = new Uint8Array(memory.buffer);
    console.log("read", n, buffer === view, bytes[15], bytes[16], bytes[100015], bytes[100016]);
  });
});
EOF2
check_run pool_read 0 "read 100000 true 0 7 7 0" "" pool_read.cjs

cat > socket_write.cjs <<'EOF2'
const net = require("net");
const size = 4 << 20;
const server = net.createServer((s) => {
  s.pause();
  setTimeout(() => {
    let got = 0, other = 0;
    s.on("data", (d) => { for (let i = 0; i < d.length; i++) if (d[i] === 0xab) other++; got += d.length; });
    s.on("end", () => { console.log("received", got, "foreign", other); server.close(); });
    s.resume();
  }, 600);
}).listen(0, "127.0.0.1", () => {
  const c = net.connect(server.address().port, "127.0.0.1", () => {
    (() => {
      const memory = new WebAssembly.Memory({ initial: size >> 16 });
      const view = new Uint8Array(memory.buffer);
      view.fill(1);
      c.write(view);
      memory.grow(1);
    })();
    setTimeout(() => {
      gc(); gc();
      setTimeout(() => {
        globalThis.keep = [];
        for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); }
        c.end();
      }, 100);
    }, 50);
  });
});
EOF2
check_kiv socket_write 0 "received 4194304 foreign 0" "" --expose-gc socket_write.cjs

# A one-shot compression on the pool reads its whole input there; node 20 stops on its own
# assertion in this case, so the row is kiv's: the result holds the bytes given, none of another memory's.
cat > zlib_job.cjs <<'EOF2'
const zlib = require("zlib");
const size = 16 << 20;
(() => {
  const memory = new WebAssembly.Memory({ initial: size >> 16 });
  const view = new Uint8Array(memory.buffer);
  for (let i = 0; i < view.length; i += 4096) view.fill(i & 0x3f, i, i + 4096);
  zlib.gzip(view, { level: 9 }, (e, out) => {
    const back = zlib.gunzipSync(out);
    let other = 0;
    for (let i = 0; i < back.length; i++) if (back[i] === 0xab) other++;
    console.log("gzip done", e ? e.code : back.length, "foreign", other);
  });
  memory.grow(1);
})();
setTimeout(() => {
  gc(); gc();
  setTimeout(() => { globalThis.keep = []; for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); } }, 10);
}, 10);
EOF2
check_kiv zlib_job 0 "gzip done 16777216 foreign 0" "" --expose-gc zlib_job.cjs

# A compression stream goes on reading its input over many writes on the pool (node's stream calls
# the handle again with the same view and an advancing offset); the memory grown and collected
# meanwhile must not give the output another memory's bytes. Node's output.
cat > zlib_stream.cjs <<'EOF2'
const zlib = require("zlib");
const size = 64 << 20;
const byteAt = (i) => (Math.imul(i >> 2, 2654435761) >>> 27) | 0x40;
function compress(view) {
  const chunks = [];
  const gz = zlib.createGzip({ chunkSize: 1 << 20 });
  gz.on("data", (d) => chunks.push(d));
  gz.on("error", (e) => console.log("error", e.code));
  gz.on("end", () => {
    const back = zlib.gunzipSync(Buffer.concat(chunks));
    let wrong = 0;
    for (let i = 0; i < back.length; i++) if (back[i] !== byteAt(i)) wrong++;
    console.log("gzip stream", back.length, "wrong", wrong);
  });
  gz.end(view);
}
function start() {
  const memory = new WebAssembly.Memory({ initial: size >> 16 });
  const view = new Uint8Array(memory.buffer);
  for (let i = 0; i < view.length; i++) view[i] = byteAt(i);
  compress(view);
  return memory;
}
let memory = start();
setTimeout(() => {
  memory.grow(1);
  memory = null;
  gc(); gc();
  globalThis.keep = [];
  for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); }
}, 30);
EOF2
check_kiv zlib_stream 0 "gzip stream 67108864 wrong 0" "" --expose-gc zlib_stream.cjs

# The copy a stream reads is the bytes of that write: the same view written again after a change,
# or another view over the same bytes, is read anew. The small chunk size makes every write go on
# over several calls of the handle. Node's output.
cat > zlib_rewrite.cjs <<'EOF2'
const zlib = require("zlib");
const memory = new WebAssembly.Memory({ initial: 32 });
const size = 1 << 20;
const view = new Uint8Array(memory.buffer, 4096, size);
const out = [];
const d = zlib.createDeflateRaw({ chunkSize: 64 });
d.on("data", (c) => out.push(c));
d.on("end", () => {
  const back = zlib.inflateRawSync(Buffer.concat(out));
  const counts = [0, 0, 0, 0];
  for (let i = 0; i < back.length; i++) counts[back[i] < 4 ? back[i] : 0]++;
  console.log("rewritten", back.length, counts.join(" "));
});
view.fill(1);
d.write(view, () => {
  view.fill(2);
  d.write(view, () => {
    const other = new Uint8Array(memory.buffer, 4096, size);
    other.fill(3);
    d.end(other);
  });
});
EOF2
check_kiv zlib_rewrite 0 "rewritten 3145728 0 1048576 1048576 1048576" "" zlib_rewrite.cjs

# A handle called by hand may be given a memory's view to write into: the output lands there
# when the write completes. Node's output.
cat > zlib_handle_out.cjs <<'EOF2'
const zlib = require("zlib");
const Handle = zlib.createDeflate()._handle.constructor;
const input = Buffer.alloc(100000);
for (let i = 0; i < input.length; i++) input[i] = (i * 7) & 0xff;
const memory = new WebAssembly.Memory({ initial: 4 });
const state = new Uint32Array(2);
const handle = new Handle(1);
handle.init(15, 6, 8, 0, state, function () {
  const bytes = new Uint8Array(memory.buffer);
  const written = 200000 - state[0];
  const back = zlib.inflateSync(bytes.subarray(16, 16 + written));
  console.log("into memory", state[1], bytes[15], bytes[16 + written], back.equals(input));
  handle.close();
}, undefined);
handle.write(4, input, 0, input.length, new Uint8Array(memory.buffer), 16, 200000);
EOF2
check_kiv zlib_handle_out 0 "into memory 0 0 0 true" "" zlib_handle_out.cjs

# The memory given to write into grown and collected while the write runs: the output must not land
# in the memories that take its place. Node 20 crashes here (segmentation fault), so the row is kiv's.
cat > zlib_handle_grown.cjs <<'EOF2'
const zlib = require("zlib");
const Handle = zlib.createDeflate()._handle.constructor;
const size = 16 << 20;
const input = Buffer.alloc(8 << 20);
for (let i = 0, x = 1; i < input.length; i++) { x = Math.imul(x, 1103515245) + 12345 | 0; input[i] = x >>> 24; }
const state = new Uint32Array(2);
const handle = new Handle(1);
handle.init(15, 9, 9, 0, state, function () {
  let changed = 0;
  for (const m of keep) { const b = new Uint8Array(m.buffer); for (let i = 0; i < b.length; i++) if (b[i] !== 0xab) changed++; }
  console.log("written", state[1], "other memories changed", changed);
  handle.close();
}, undefined);
(() => {
  const memory = new WebAssembly.Memory({ initial: size >> 16 });
  handle.write(4, input, 0, input.length, new Uint8Array(memory.buffer), 0, size);
  memory.grow(1);
})();
globalThis.keep = [];
setTimeout(() => {
  gc(); gc();
  for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); }
}, 10);
EOF2
check_kiv zlib_handle_grown 0 "written 0 other memories changed 0" "" --expose-gc zlib_handle_grown.cjs

# What a child's pipe does not take at once waits in kiv: as a copy, not in the memory. Node's output.
cat > child_stdin.cjs <<'EOF2'
const cp = require("child_process");
const size = 4 << 20;
// The child starts reading late, so most of the bytes wait in kiv until the memory is gone.
const child = cp.spawn("sh", ["-c", "sleep 0.5; od -An -v -tx1 | tr -s ' ' '\\n' | grep -c '^01$' || true"], { stdio: ["pipe", "pipe", "inherit"] });
let out = "";
child.stdout.on("data", (d) => (out += d));
child.on("exit", () => console.log("bytes of the view read", out.trim()));
(() => {
  const memory = new WebAssembly.Memory({ initial: size >> 16 });
  new Uint8Array(memory.buffer).fill(1);
  child.stdin.end(new Uint8Array(memory.buffer));
  memory.grow(1);
})();
setTimeout(() => {
  gc(); gc();
  globalThis.keep = [];
  for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); }
}, 50);
EOF2
check_kiv child_stdin 0 "bytes of the view read 4194304" "" --expose-gc child_stdin.cjs

# A served response's body over a memory's view, read by a client that waits first.
cat > serve_body.mjs <<'EOF2'
import net from "node:net";
const size = 4 << 20;
function body() {
  const memory = new WebAssembly.Memory({ initial: size >> 16 });
  new Uint8Array(memory.buffer).fill(1);
  const view = new Uint8Array(memory.buffer);
  setTimeout(() => memory.grow(1), 0);
  return view;
}
const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", fetch() { return new Response(body()); } });
const socket = net.connect(server.port, "127.0.0.1", () => {
  socket.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  socket.pause();
  setTimeout(() => {
    gc(); gc();
    globalThis.keep = [];
    for (let k = 0; k < 4; k++) { const m = new WebAssembly.Memory({ initial: size >> 16 }); new Uint8Array(m.buffer).fill(0xab); keep.push(m); }
    let ones = 0, other = 0;
    socket.on("data", (d) => { for (let i = 0; i < d.length; i++) { if (d[i] === 1) ones++; else if (d[i] === 0xab) other++; } });
    socket.on("end", () => { console.log("body ones", ones, "foreign", other); server.stop(); });
    socket.resume();
  }, 300);
});
EOF2
check_kiv serve_body 0 "body ones 4194304 foreign 0" "" --expose-gc serve_body.mjs

exit $((failures > 0))
