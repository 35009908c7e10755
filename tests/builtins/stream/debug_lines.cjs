const { Readable, Writable, PassThrough } = require("stream");
const steps = [];
const step = (name, fn) => steps.push([name, fn]);
step("paused reads, unshift, read(0)", (done) => {
  const r = new Readable({ read() {}, highWaterMark: 4 });
  r.push("ab"); r.unshift("z");
  r.on("readable", () => { while (r.read(1) !== null); });
  r.push("cd"); r.push("efgh"); r.read(0); r.push(null);
  r.on("end", done);
});
step("read(0) with enough buffered", (done) => {
  const r = new Readable({ read() {}, highWaterMark: 2 });
  r.read(); r.push("abc"); r.read(0); r.read(0);
  r.on("readable", () => { r.read(); done(); });
});
step("flowing", (done) => {
  let n = 0;
  const r = new Readable({ read() { this.push(n < 1 ? String(n++) : null); } });
  r.on("data", () => {});
  r.on("end", done);
});
step("pipe with back-pressure, unpipe", (done) => {
  const p = new PassThrough();
  const w = new Writable({ highWaterMark: 1, write(c, e, cb) { setImmediate(cb); } });
  p.pipe(w);
  p.write("x"); p.write("y"); p.end();
  w.on("finish", () => { p.unpipe(w); done(); });
});
step("pipe to two, one fails", (done) => {
  const r = new Readable({ read() {} });
  const ok = new Writable({ highWaterMark: 1, write(c, e, cb) { setImmediate(cb); } });
  const bad = new Writable({ write(c, e, cb) { const err = new Error("no"); err.stack = "Error: no"; cb(err); } });
  bad.on("error", () => {});
  r.pipe(ok); r.pipe(bad);
  r.push("a"); r.push("b"); r.push(null);
  ok.on("finish", done);
});
(async () => {
  for (const [name, fn] of steps) { console.error("--", name); await new Promise((r) => fn(r)); }
})();
