// node:repl on a terminal: keys typed one at a time; the preview of a chain and of arithmetic
// under the line, the editor mode ended with Ctrl+D, a line from the history file, the completion
// hint after the cursor (taken by Enter, by Tab), a cancelled multi-line input and the twice-Ctrl+C
// exit; then the history file as written back.
const repl = require("repl");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { PassThrough } = require("stream");

// A terminal session: keys typed one at a time, what the REPL drew, and the history file after it.
function typed(keys, historyFile) {
  return new Promise((resolve) => {
    const input = new PassThrough();
    const output = new PassThrough();
    output.isTTY = true;
    output.columns = 80;
    let drawn = "";
    output.on("data", (d) => drawn += d);
    const server = repl.start({ prompt: "> ", input, output, terminal: true, useColors: false });
    server.context.obj = { a: { b: 42 }, alpha: 1, alps: 2 };
    // The history file is written after the session ends: 'flushHistory' says it is done.
    server.on("exit", () => {
      if (server._flushing)
        server.once("flushHistory", () => resolve(drawn));
      else
        setImmediate(() => resolve(drawn));
    });
    server.setupHistory(historyFile, () => {
      let i = 0;
      (function next() {
        if (i < keys.length) {
          input.write(keys[i++]);
          setTimeout(next, 2);
        }
      })();
    });
  });
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "repl-term-"));
  const file = path.join(dir, "history");
  fs.writeFileSync(file, "older\n");
  const keys = [..."obj.a.b", "\r", ..."(1 + 2) * 3 ** 2", "\r", ".editor\r", ..."let n = 2;", "\r", ..."n * 21", "\x04",
    "\x1b[A", "\r", ..."Mat", "\x1b[D", "\x1b[C", "\r", ..."obj.al", "\t", "\t", "\r", ..."[1,", "\r", "\x03", "\x03", "\x03"];
  console.log(JSON.stringify(await typed(keys, file)));
  console.log(JSON.stringify(fs.readFileSync(file, "utf8")));
  fs.rmSync(dir, { recursive: true });
}
main();
