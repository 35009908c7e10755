// The terminal line editor: each row types its keys into a fresh terminal interface (40 columns
// unless the row says) and prints, per chunk, the line, the cursor, the cursor position and what
// was written, then the lines entered and the history. Rows cover moves by character and word,
// deletions, the kill ring and yank-pop, undo and redo, history with prefix search and duplicate
// removal, wrapping, wide characters and tabs, pasted text with line endings, completion (by
// return, by callback, listed in columns) and the keys that close or signal.
const readline = require("readline");
const { PassThrough, Writable } = require("stream");

const fruits = ["apple", "apricot", "avocado", "banana", "blueberry", "cherry"];
function complete(line) {
  const word = line.split(" ").pop();
  return [fruits.filter((fruit) => fruit.startsWith(word)), word];
}

const rows = [
  { title: "typing and moving", keys: ["hello", "\x1b[D\x1b[D", "X", "\x01", "<", "\x05", ">", "\x1b[H\x1b[F", "\x02\x06"] },
  { title: "word moves", keys: ["one two  three.four", "\x1bb", "\x1bb", "\x1bf", "\x1b[1;5D", "\x1b[1;5C"] },
  { title: "deletions", keys: ["abc def ghi", "\x7f", "\x1b[D\x1b[D\x1b[3~", "\x17", "\x01\x04", "\x1bd", "\x1b[3;5~"] },
  { title: "kill ring", keys: ["first second", "\x1b[D\x1b[D", "\x0b", "\x15", "more ", "\x19", "\x1by", "\x1by", "x\x1by"] },
  { title: "undo and redo", keys: ["abc", "\x7f", "\x1f", "\x1f", "\x1e", "d", "\x1f\x1f\x1f\x1f"] },
  { title: "history", history: [], keys: ["ls\r", "cat a\r", "ls -l\r", "cat a\r", "\x1b[A", "\x1b[A", "\x1b[B", "\x1b[B", "\x1b[B", "l", "\x1b[A", "\x1b[A", "\x1b[A", "\x0e", "\x10", "\r"] },
  { title: "history without duplicates", options: { removeHistoryDuplicates: true, historySize: 3 }, keys: ["a\r", "b\r", "a\r", "c\r", "d\r", "\x1b[A\x1b[A\x1b[A\x1b[A"] },
  { title: "no history", options: { historySize: 0 }, keys: ["a\r", "\x1b[A"] },
  { title: "wrapping", columns: 10, keys: ["0123456", "789", "abcdef", "\x01", "\x05", "\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D", "\x7f"] },
  { title: "wide characters and tabs", columns: 12, options: { tabSize: 4 }, keys: ["\u3042\u3044\u3046", "a\tb", "\u{1f600}", "\x1b[D", "\x7f", "\u00e9"] },
  { title: "pasted lines", keys: ["one\rtwo\nthree\r\nfour", "\r"] },
  { title: "return then newline", keys: ["a\r", "\n", "b\n"] },
  { title: "completion by return", completer: complete, keys: ["a", "\t", "\t", "p", "\t", "\tx", "\x15b\t", "\x15z\t", "\x15\t", "\t"] },
  { title: "completion by callback", completer: (line, done) => setImmediate(() => done(null, complete(line))), keys: ["ch", "\t", " b", "\t", "\t"] },
  { title: "completion failing", completer: (line, done) => done("no"), keys: ["a", "\t"] },
  { title: "completion in narrow columns", columns: 16, completer: () => [["alpha", "beta", "", "gamma", "delta", "epsilon"], ""], keys: ["\t", "\t"] },
  { title: "pasted tab", completer: complete, keys: ["a\tb", "\t"] },
  { title: "ctrl-c with a listener", sigint: true, keys: ["abc", "\x03", "d"] },
  { title: "ctrl-c without one", keys: ["abc", "\x03", "d"] },
  { title: "ctrl-d on an empty line", keys: ["x", "\x7f", "\x04", "y"] },
  { title: "escape and clear screen", keys: ["ab", "\x1b", "c", "\x0c"] },
];

function show(value) {
  return JSON.stringify(value);
}

async function run(row) {
  const input = new PassThrough();
  let written = "";
  const output = new Writable({ write(chunk, encoding, done) { written += chunk; done(); } });
  output.columns = row.columns ?? 40;
  output.isTTY = true;
  const rl = readline.createInterface({
    input, output, terminal: true, prompt: "> ", escapeCodeTimeout: 5, completer: row.completer,
    history: row.history, ...row.options,
  });
  const events = [];
  rl.on("line", (line) => events.push("line " + show(line)));
  rl.on("history", (history) => events.push("history " + show(history)));
  rl.on("close", () => events.push("close"));
  if (row.sigint) rl.on("SIGINT", () => events.push("SIGINT"));
  console.log(row.title);
  rl.prompt();
  console.log("  prompt " + show(written));
  for (const keys of row.keys) {
    written = "";
    input.write(keys);
    await new Promise((resolve) => setTimeout(resolve, 15));
    const position = rl.getCursorPos();
    console.log("  " + show(keys) + " -> " + show(rl.line) + " " + rl.cursor + " " + position.rows + ":" + position.cols + " " + show(written));
  }
  for (const event of events) console.log("  " + event);
  console.log("  history " + show(rl.history));
  rl.close();
}

(async () => {
  for (const row of rows) await run(row);
})();
