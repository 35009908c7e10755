# node:readline and node:readline/promises: lines split on \n, \r\n (across chunks) and \r, the prompt
# and a question answered by the next line, the last unterminated line at end, the cursor helpers'
# sequences and errors, use after close, async iteration, promise questions with an abort, and
# keypress decoding. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > rl.cjs <<'EOF2'
const readline = require("readline");
const { PassThrough, Writable } = require("stream");
const input = new PassThrough();
const written = [];
const output = new Writable({ write(chunk, enc, cb) { written.push(chunk.toString()); cb(); } });
const rl = readline.createInterface({ input, output, prompt: "$ " });
const lines = [];
rl.on("line", (line) => lines.push(line));
rl.on("close", () => {
  console.log(JSON.stringify(lines), JSON.stringify(written), rl.terminal);
  const moves = [];
  const sink = { write(d, cb) { moves.push(JSON.stringify(d)); if (cb) cb(); return true; } };
  readline.cursorTo(sink, 3); readline.cursorTo(sink, 3, 4); readline.moveCursor(sink, -2, 1); readline.moveCursor(sink, 0, 0);
  readline.clearLine(sink, -1); readline.clearLine(sink, 1); readline.clearLine(sink, 0); readline.clearScreenDown(sink);
  console.log(moves.join(" "));
  try { readline.cursorTo(sink, undefined, 2); } catch (e) { console.log(e.code, e.message); }
  try { rl.question("again? ", () => {}); } catch (e) { console.log(e.code, e.message); }
  second();
});
rl.prompt();
input.write("one\r");
input.write("\ntwo\r\nthree");
rl.question("name? ", (answer) => lines.push("answer:" + answer));
input.write("\nfour\n");
input.end("last");

async function second() {
  const { createInterface } = require("readline/promises");
  const source = new PassThrough();
  const reader = createInterface({ input: source });
  const got = [];
  setTimeout(() => { source.write("a\nb\n"); source.end("c"); }, 5);
  for await (const line of reader) got.push(line);
  console.log(JSON.stringify(got));
  const p = new PassThrough();
  const asker = createInterface({ input: p, output: new PassThrough() });
  const answer = asker.question("q? ");
  p.write("yes\n");
  console.log(await answer);
  const controller = new AbortController();
  const pending = asker.question("never? ", { signal: controller.signal });
  controller.abort();
  await pending.catch((e) => console.log(e.name, e.code));
  asker.close();
  const keys = new PassThrough();
  readline.emitKeypressEvents(keys);
  const seen = [];
  keys.on("keypress", (s, key) => seen.push(JSON.stringify([s, key && key.name, key && key.ctrl, key && key.shift])));
  keys.write("aB\r\x1b[A\x03\x7f");
  setTimeout(() => console.log(seen.join(" ")), 5);
}
EOF2
check_run rl 0 "[\"one\",\"two\",\"answer:three\",\"four\",\"last\"] [\"\$ \",\"name? \"] false
\"\\u001b[4G\" \"\\u001b[5;4H\" \"\\u001b[2D\\u001b[1B\" \"\\u001b[1K\" \"\\u001b[0K\" \"\\u001b[2K\" \"\\u001b[0J\"
ERR_INVALID_CURSOR_POS Cannot set cursor row without setting its column
ERR_USE_AFTER_CLOSE readline was closed
[\"a\",\"b\",\"c\"]
yes
AbortError ABORT_ERR
[\"a\",\"a\",false,false] [\"B\",\"b\",false,true] [\"\\r\",\"return\",false,false] [null,\"up\",false,false] [\"\\u0003\",\"c\",true,false] [\"\",\"backspace\",false,false]" "" rl.cjs

# A terminal interface: edited input gives its lines, the output's resize redraws, the end gives the
# unfinished line, and closing takes every listener it put on the input and output off again.
cat > rl_terminal.cjs <<'EOF2'
const readline = require("readline");
const { PassThrough, Writable } = require("stream");
const input = new PassThrough();
let written = "";
const output = new Writable({ write(c, e, cb) { written += c; cb(); } });
output.columns = 40; output.isTTY = true;
const rl = readline.createInterface({ input, output, terminal: true, prompt: "> " });
rl.on("line", (line) => console.log("line", JSON.stringify(line)));
rl.on("close", () => {
  console.log("close; listeners left:", ["keypress", "end", "error"].map((e) => e + "=" + input.listenerCount(e)).join(" "), "resize=" + output.listenerCount("resize"));
  console.log("wrote a refresh on resize:", refreshed);
});
let refreshed = false;
input.write("ab\x7fc\r");
input.write("\x1b[D");
setImmediate(() => {
  const before = written.length;
  output.emit("resize");
  refreshed = written.length > before;
  input.write("half");
  input.end();
});
EOF2
check_run rl_terminal 0 "line \"ac\"
line \"half\"
close; listeners left: keypress=0 end=0 error=0 resize=0
wrote a refresh on resize: true" "" rl_terminal.cjs

exit $((failures > 0))
