// node:readline: interfaces over in-memory streams (lines, questions, prompts, history, close and
// its events), the option checks of createInterface, the cursor helpers' escape sequences, and
// readline/promises.
const readline = require("readline");
const readlinePromises = require("readline/promises");
const { PassThrough } = require("stream");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
// An interface over a fresh input and an output whose writes are kept.
function over(options = {}, module = readline) {
  const input = new PassThrough();
  const output = new PassThrough();
  const written = [];
  output.on("data", (chunk) => written.push(String(chunk)));
  const rl = module.createInterface({ input, output, terminal: false, ...options });
  return { rl, input, output, written };
}
const settle = () => new Promise((resolve) => setImmediate(resolve));

rows["createInterface lines"] = async (record) => {
  const { rl, input } = over();
  rl.on("line", (line) => record("line", line));
  rl.on("close", () => record("close"));
  input.write("one\ntwo\r\nthree");
  input.end("\nfour");
  await settle();
  return [rl.line, rl.terminal, rl.closed];
};
rows["createInterface{crlfDelay}"] = async (record) => {
  const { rl, input } = over({ crlfDelay: Infinity });
  rl.on("line", (line) => record("line", line));
  input.write("a\r");
  input.end("\nb\n");
  await settle();
  return rl.crlfDelay;
};
rows["createInterface as input alone"] = async (record) => {
  const input = new PassThrough();
  const rl = readline.createInterface(input);
  rl.on("line", (line) => record("line", line));
  input.end("x\n");
  await settle();
  return [rl.terminal, rl.output === undefined];
};
rows["createInterface bad options"] = () => [
  { input: new PassThrough(), completer: 1 }, { input: new PassThrough(), historySize: -1 }, { input: new PassThrough(), historySize: "x" },
  { input: new PassThrough(), tabSize: 0 }, { input: new PassThrough(), tabSize: "x" }, { input: new PassThrough(), signal: 1 },
  { input: new PassThrough(), history: 1 }, { input: new PassThrough(), escapeCodeTimeout: -1 }, { input: new PassThrough(), crlfDelay: "x" },
].map((options) => attempt(() => { const rl = readline.createInterface(options); const result = [rl.crlfDelay, rl.historySize]; rl.close(); return result; }));
rows["createInterface{prompt}"] = () => { const { rl, written } = over({ prompt: "> " }); const prompt = rl.getPrompt(); rl.prompt(); rl.setPrompt("$ "); rl.prompt(); rl.close(); return [prompt, rl.getPrompt(), written]; };
rows["createInterface{signal}"] = async (record) => {
  const controller = new AbortController();
  const { rl } = over({ signal: controller.signal });
  rl.on("close", () => record("close"));
  controller.abort();
  await settle();
  return rl.closed;
};
rows["createInterface{signal} already aborted"] = async (record) => {
  const { rl } = over({ signal: AbortSignal.abort() });
  rl.on("close", () => record("close"));
  await settle();
  return rl.closed;
};
rows["createInterface{history}{historySize}{removeHistoryDuplicates}"] = async () => {
  const { rl, input } = over({ terminal: true, history: ["old"], historySize: 3, removeHistoryDuplicates: true });
  input.write("a\nb\na\nc\n");
  await settle();
  const history = [...rl.history];
  rl.close();
  return [history, rl.historySize, rl.removeHistoryDuplicates];
};
rows["createInterface{terminal}{tabSize}{escapeCodeTimeout}"] = () => { const { rl } = over({ terminal: true, tabSize: 4, escapeCodeTimeout: 100 }); const result = [rl.terminal, rl.tabSize, rl.escapeCodeTimeout, rl.isCompletionEnabled, rl.cursor, rl.line]; rl.close(); return result; };
rows["createInterface{completer}"] = async () => {
  const { rl, input, written } = over({ terminal: true, completer: (line) => [["apple", "apricot"].filter((c) => c.startsWith(line)), line] });
  input.write("apr\t");
  await settle();
  const line = rl.line;
  rl.close();
  return [line, written.join("").includes("apricot")];
};
rows["Interface#question"] = async () => {
  const { rl, input, written } = over();
  const answer = new Promise((resolve) => rl.question("name? ", resolve));
  input.write("kiv\n");
  const result = [await answer, written];
  rl.close();
  return result;
};
rows["Interface#question{signal}"] = async (record) => {
  const { rl } = over();
  const controller = new AbortController();
  rl.question("q? ", { signal: controller.signal }, (answer) => record("answer", answer));
  controller.abort();
  await settle();
  rl.close();
  return rl.closed;
};
rows["Interface#question bad"] = () => { const { rl } = over(); const result = [attempt(() => rl.question("q", 1)), attempt(() => rl.question("q", { signal: 1 }, () => {}))]; rl.close(); return result; };
rows["Interface#write"] = async (record) => {
  const { rl } = over();
  rl.on("line", (line) => record("line", line));
  rl.write("typed\n");
  await settle();
  rl.close();
  return rl.line;
};
rows["Interface#pause and resume"] = async (record) => {
  const { rl, input } = over();
  rl.on("pause", () => record("pause"));
  rl.on("resume", () => record("resume"));
  rl.on("line", (line) => record("line", line));
  record("pause returns", rl.pause() === rl);
  input.write("held\n");
  await settle();
  record("resume returns", rl.resume() === rl);
  await settle();
  rl.close();
};
rows["Interface#close"] = async (record) => {
  const { rl, input } = over();
  rl.on("close", () => record("close"));
  rl.close();
  rl.close();
  return [rl.closed, attempt(() => rl.question("late", () => {})), attempt(() => rl.write("late"))];
};
rows["Interface#getCursorPos"] = () => { const { rl } = over({ terminal: true, prompt: "ab> " }); rl.write("xyz"); const pos = rl.getCursorPos(); rl.close(); return [pos, rl.cursor, rl.line]; };
rows["Interface async iterator"] = async () => {
  const { rl, input } = over();
  const lines = [];
  const reading = (async () => { for await (const line of rl) lines.push(line); })();
  input.end("1\n2\n3\n");
  await reading;
  return lines;
};
rows["Interface"] = () => { const rl = new readline.Interface({ input: new PassThrough(), terminal: false }); const result = [rl instanceof require("events"), rl.constructor.name]; rl.close(); return result; };
rows["Interface called without new"] = () => { const rl = readline.Interface({ input: new PassThrough(), terminal: false }); const kind = rl instanceof readline.Interface; rl.close(); return kind; };

// The cursor helpers write to any stream.
function sink() { const written = []; return { written, stream: { write(data, callback) { written.push(data); if (callback) process.nextTick(callback); return true; } } }; }
rows["cursorTo"] = () => { const { written, stream } = sink(); return [readline.cursorTo(stream, 2), readline.cursorTo(stream, 2, 3), readline.cursorTo(stream), attempt(() => readline.cursorTo(stream, "x")), attempt(() => readline.cursorTo(stream, 1, "y")), readline.cursorTo(null, 1), written]; };
rows["moveCursor"] = () => { const { written, stream } = sink(); return [readline.moveCursor(stream, 1, 1), readline.moveCursor(stream, -2, -3), readline.moveCursor(stream, 0, 0), readline.moveCursor(null, 1, 1), written]; };
rows["clearLine"] = () => { const { written, stream } = sink(); return [readline.clearLine(stream, -1), readline.clearLine(stream, 1), readline.clearLine(stream, 0), readline.clearLine(stream), readline.clearLine(null, 0), written]; };
rows["clearScreenDown"] = () => { const { written, stream } = sink(); return [readline.clearScreenDown(stream), readline.clearScreenDown(null), written]; };
rows["cursorTo callback"] = (record) => new Promise((resolve) => { const { stream } = sink(); readline.cursorTo(stream, 1, () => { record("callback"); resolve(); }); });
rows["cursorTo bad callback"] = () => { const { stream } = sink(); return [attempt(() => readline.cursorTo(stream, 1, 1, 1)), attempt(() => readline.moveCursor(stream, 1, 1, 1)), attempt(() => readline.clearLine(stream, 0, 1)), attempt(() => readline.clearScreenDown(stream, 1))]; };
rows["emitKeypressEvents"] = async (record) => {
  const input = new PassThrough();
  readline.emitKeypressEvents(input);
  readline.emitKeypressEvents(input);
  input.on("keypress", (text, key) => record("keypress", text, key && { name: key.name, ctrl: key.ctrl, meta: key.meta, shift: key.shift, sequence: key.sequence }));
  input.write("a\x1b[A\r\x03B");
  await settle();
};

rows["promises.createInterface question"] = async () => {
  const { rl, input, written } = over({}, readlinePromises);
  const answer = rl.question("p? ");
  input.write("yes\n");
  const result = [await answer, written];
  rl.close();
  return result;
};
rows["promises.Interface#question{signal}"] = async () => {
  const { rl } = over({}, readlinePromises);
  const controller = new AbortController();
  const answer = rl.question("p? ", { signal: controller.signal });
  controller.abort();
  const result = await answer.then((value) => ["resolved", value], (error) => [error.name, error.code]);
  rl.close();
  return result;
};
rows["promises.Interface#question after close"] = async () => { const { rl } = over({}, readlinePromises); rl.close(); return rl.question("late").then(() => "resolved", (error) => [error.name, error.code, error.message]); };
// A Writable that keeps what it is given.
function writableSink() {
  const written = [];
  const stream = new (require("stream").Writable)({ write(chunk, encoding, callback) { written.push(String(chunk)); callback(); } });
  return { written, stream };
}
rows["promises.Readline"] = async () => {
  const { written, stream } = writableSink();
  const writer = new readlinePromises.Readline(stream);
  const chained = [writer.cursorTo(1, 2) === writer, writer.moveCursor(1, -1) === writer, writer.clearLine(0) === writer, writer.clearScreenDown() === writer];
  const before = written.length;
  await writer.commit();
  return [chained, before, written];
};
rows["promises.Readline#rollback"] = async () => { const { written, stream } = writableSink(); const writer = new readlinePromises.Readline(stream); writer.cursorTo(1).rollback(); await writer.commit(); return written; };
rows["promises.Readline{autoCommit}"] = async () => { const { written, stream } = writableSink(); const writer = new readlinePromises.Readline(stream, { autoCommit: true }); writer.moveCursor(2, 0); await settle(); return written; };
rows["promises.Readline bad"] = () => [attempt(() => new readlinePromises.Readline({})), attempt(() => new readlinePromises.Readline(writableSink().stream).cursorTo("x")), attempt(() => new readlinePromises.Readline(writableSink().stream).clearLine(2))];
rows["exports"] = () => [Object.keys(readline).sort(), Object.keys(readlinePromises).sort()];

// Keys in a terminal: the decoded keypresses, line editing, history, the prompt.
const keypresses = (input) => new Promise((resolve) => {
  const stream = new PassThrough();
  readline.emitKeypressEvents(stream);
  const seen = [];
  stream.on("keypress", (s, key) => seen.push([s, key && { name: key.name, ctrl: key.ctrl, meta: key.meta, shift: key.shift, sequence: key.sequence, code: key.code }]));
  stream.write(input);
  setImmediate(() => resolve(seen));
});
rows["emitKeypressEvents sequences"] = () => keypresses("a\x1b[A\x1b[1;5C\r\n\x7f\x1bb\x03\t\x1b[3~\x1bOP\x1b[200~x");
rows["emitKeypressEvents utf8"] = () => keypresses("é☃\x1b\x1b[D");
const terminalRun = (writes, options = {}) => new Promise((resolve) => {
  const input = new PassThrough(); const output = new PassThrough(); let shown = "";
  output.on("data", (c) => { shown += c; });
  const rl = readline.createInterface({ input, output, terminal: true, ...options });
  const lines = [];
  rl.on("line", (l) => lines.push(l));
  for (const w of writes) input.write(w);
  setImmediate(() => { const facts = [lines, rl.line, rl.cursor, JSON.stringify(shown)]; rl.close(); resolve(facts); });
});
rows["terminal editing"] = () => terminalRun(["abc\x1b[D\x1b[DX\r", "hello\x7f\x7f\r", "one two\x17\r", "xy\x01z\x05!\r"]);
rows["terminal history"] = () => terminalRun(["first\r", "second\r", "\x1b[A\x1b[A\r"]);
rows["terminal prompt"] = () => terminalRun(["x\r"], { prompt: "> " });
rows["terminal kill line"] = () => terminalRun(["abcdef\x1b[D\x1b[D\x0b\r", "abc\x15d\r"]);
rows["promises question"] = async () => { const input = new PassThrough(); const output = new PassThrough(); const rl = readlinePromises.createInterface({ input, output }); const answer = rl.question("Q? "); input.write("A\n"); const r = await answer; rl.close(); return r; };
rows["line events with crlf and no end"] = () => new Promise((resolve) => { const input = new PassThrough(); const rl = readline.createInterface({ input }); const lines = []; rl.on("line", (l) => lines.push(l)); rl.on("close", () => resolve(lines)); input.write("a\r\nb\rc\n\nd"); input.end(); });
rows["Interface#getPrompt setPrompt"] = () => { const input = new PassThrough(); const rl = readline.createInterface({ input, prompt: "p> " }); const out = [rl.getPrompt()]; rl.setPrompt("q> "); out.push(rl.getPrompt(), rl.terminal, typeof rl.line, rl.cursor); rl.close(); return out; };
rows["Interface history event"] = () => new Promise((resolve) => { const input = new PassThrough(); const output = new PassThrough(); const rl = readline.createInterface({ input, output, terminal: true, history: ["old"] }); const seen = []; rl.on("history", (h) => seen.push([...h])); input.write("new\r"); setImmediate(() => { rl.close(); resolve(seen); }); });
// The same editing with one key a chunk, as a terminal sends them.
rows["terminal editing one key a chunk"] = async () => {
  const input = new PassThrough(); const output = new PassThrough();
  const rl = readline.createInterface({ input, output, terminal: true });
  const lines = [];
  rl.on("line", (l) => lines.push(l));
  for (const key of ["a", "b", "c", "\x1b[D", "\x1b[D", "X", "\r", "x", "y", "\x01", "z", "\r"]) { input.write(key); await settle(); }
  rl.close();
  return lines;
};
const differences = {
  "terminal editing": "keys that come in one chunk are edited as if typed one by one; node 20 puts the characters of such a chunk at the end of the line whatever cursor keys came before them",
};
const knownDifferences = {};
module.exports = { module: "readline", rows, differences, knownDifferences };
