# Bytes of a WebAssembly memory handed to a pool write, a pool read, a socket write or a one-shot
# compression on the pool: memory.grow() detaches the memory's buffer even while it is pinned, and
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

exit $((failures > 0))
