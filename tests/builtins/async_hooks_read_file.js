// fs.readFile while a hook listens is node's chain of requests: open, fstat, read, close, each
// triggered by the one before, the callback running as the close; its results are readFile's
// (bytes, text in an encoding, an empty file, a missing one). As in node, each request's destroy is
// heard before the callback of the request it made (which completes in a later loop iteration),
// however fast the pool answers: the last case reads a small file many times.
const { createHook, executionAsyncId } = require("async_hooks");
const fs = require("fs");
const os = require("os");
const path = require("path");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-hooks-read-"));
const full = path.join(folder, "full");
const empty = path.join(folder, "empty");
fs.writeFileSync(full, "héllo ".repeat(20000));
fs.writeFileSync(empty, "");

const records = new Map();
const hook = createHook({
  init(id, type, trigger) {
    if (type === "FSREQCALLBACK") records.set(id, { trigger, events: ["init"] });
  },
  before(id) {
    const record = records.get(id);
    if (!record) return;
    record.events.push("before");
    const made = records.get(record.trigger);
    if (made && !made.events.includes("destroy")) destroyLate++;
  },
  after(id) { records.get(id)?.events.push("after"); },
  destroy(id) { records.get(id)?.events.push("destroy"); },
}).enable();
let destroyLate = 0;

const cases = [[full, undefined], [full, "utf8"], [empty, "latin1"], [path.join(folder, "missing"), undefined]];
const small = path.join(folder, "small");
fs.writeFileSync(small, "x");
let rounds = 200;
function readSmall() {
  fs.readFile(small, () => {
    if (--rounds > 0)
      return readSmall();
    lines.push(`small file 200 times: a request's callback before the destroy of the one that made it ${destroyLate} times`);
    hook.disable();
    fs.rmSync(folder, { recursive: true });
    console.log(lines.join("\n"));
  });
}
const lines = [];
function next() {
  const [file, encoding] = cases.shift();
  records.clear();
  fs.readFile(file, encoding, (error, data) => {
    const ids = [...records.keys()];
    const chained = ids.every((id, i) => i === 0 || records.get(id).trigger === ids[i - 1]);
    const running = ids.indexOf(executionAsyncId());
    lines.push(`${path.basename(file)} ${encoding}: ${error ? error.code : typeof data + " " + data.length}, ` +
      `${ids.length} requests, chained ${chained}, callback as request ${running + 1}`);
    if (cases.length > 0)
      return next();
    readSmall();
  });
}
next();
