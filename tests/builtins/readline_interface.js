// readline.Interface's calls beside the editor: write() with key objects, prompt() keeping or
// resetting the cursor, questions (callback, abort, util.promisify, promises with abort), pause
// and resume events, a signal closing the interface, a 'history' listener editing the entry,
// SIGINT, SIGTSTP and close on keys, crlfDelay over chunks, TERM=dumb, and the option checks.
const readline = require("readline");
const readlinePromises = require("readline/promises");
const util = require("util");
const { PassThrough, Writable } = require("stream");

function terminal(options = {}) {
  const input = new PassThrough();
  const writes = [];
  const output = new Writable({ write(chunk, encoding, done) { writes.push(String(chunk)); done(); } });
  output.columns = 30;
  output.isTTY = true;
  const rl = readline.createInterface({ input, output, terminal: true, ...options });
  const log = [];
  for (const event of ["line", "close", "pause", "resume", "history", "SIGINT", "SIGTSTP"]) {
    rl.on(event, (value) => log.push(value === undefined ? event : event + " " + JSON.stringify(value)));
  }
  return { rl, input, writes, log };
}

function print(...values) {
  console.log(values.map((value) => typeof value === "string" ? value : JSON.stringify(value)).join(" "));
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 10));

async function keyObjects() {
  const { rl, writes, log } = terminal({ prompt: "$ " });
  rl.write("abc def");
  rl.write(null, { ctrl: true, name: "a" });
  rl.write(null, { meta: true, name: "f" });
  rl.write("X");
  rl.write(null, { ctrl: true, shift: true, name: "delete" });
  rl.write(null, { name: "left" });
  const position = rl.getCursorPos();
  rl.write(null, { ctrl: true, name: "c" });
  rl.write(null, { ctrl: true, name: "d" });
  print("key objects", JSON.stringify(rl.line), rl.cursor, JSON.stringify(position), JSON.stringify(writes), log);
  rl.close();
}

async function prompts() {
  const { rl, writes } = terminal();
  rl.setPrompt("abc> ");
  rl.write("xyz");
  rl.write(null, { name: "left" });
  writes.length = 0;
  rl.prompt(true);
  const kept = rl.cursor;
  rl.prompt();
  print("prompts", rl.getPrompt(), kept, rl.cursor, JSON.stringify(writes));
  rl.close();
}

async function questions() {
  const { rl, input, log } = terminal();
  const answers = [];
  rl.question("first? ", (answer) => answers.push("first " + answer));
  input.write("one\r");
  const controller = new AbortController();
  rl.question("cancelled? ", { signal: controller.signal }, (answer) => answers.push("cancelled " + answer));
  controller.abort();
  input.write("two\r");
  rl.question("aborted already? ", { signal: AbortSignal.abort() }, () => answers.push("never"));
  const asked = util.promisify(rl.question).call(rl, "promised? ");
  input.write("three\r");
  answers.push("promised " + await asked);
  const late = new AbortController();
  const rejected = util.promisify(rl.question).call(rl, "rejected? ", { signal: late.signal });
  late.abort("why");
  await rejected.catch((error) => answers.push(error.name + " " + error.cause));
  print("questions", answers, log, rl.getPrompt());
  rl.close();
  try {
    rl.question("after close", () => {});
  } catch (error) {
    print("  ", error.code);
  }
}

async function promiseQuestions() {
  const input = new PassThrough();
  const rl = readlinePromises.createInterface({ input, output: new PassThrough(), terminal: false });
  const pending = rl.question("name? ");
  input.write("ada\n");
  const answers = [await pending];
  const controller = new AbortController();
  const aborted = rl.question("never? ", { signal: controller.signal });
  controller.abort();
  await aborted.catch((error) => answers.push(error.name + " " + error.code));
  await rl.question("already? ", { signal: AbortSignal.abort() }).catch((error) => answers.push("already " + error.name));
  print("promise questions", answers, rl instanceof readline.Interface, typeof rl._ttyWrite);
  rl.close();
}

async function pausing() {
  const { rl, input, log } = terminal();
  rl.pause();
  rl.pause();
  rl.resume();
  rl.resume();
  rl.pause();
  rl.write("typed while paused\r");
  input.write("x");
  await tick();
  print("pausing", log, input.isPaused(), rl.paused);
  rl.close();
  print("  after close", rl.closed, rl.paused, log.slice(-2));
}

async function signals() {
  const controller = new AbortController();
  const { rl, log } = terminal({ signal: controller.signal });
  controller.abort();
  const early = terminal({ signal: AbortSignal.abort() });
  await tick();
  print("signals", log, early.log);
}

async function historyEdits() {
  const { rl, input, log } = terminal({ history: ["old"] });
  rl.on("history", (history) => {
    if (history[0].startsWith("secret")) history.shift();
  });
  input.write("secret 1\rvisible\r");
  print("history edits", rl.history, log);
  rl.close();
}

async function stopKeys() {
  const { rl, input, log } = terminal();
  input.write("\x1a");
  input.write("abc\x04\x01\x04");
  print("stop keys", JSON.stringify(rl.line), log);
  rl.close();
}

async function returnsOverChunks() {
  for (const crlfDelay of [100, 0, Infinity]) {
    const input = new PassThrough();
    const rl = readline.createInterface({ input, crlfDelay });
    const lines = [];
    rl.on("line", (line) => lines.push(line));
    input.write("a\r");
    input.write("\nb\r\r\nc\r");
    await tick();
    input.write("\nd");
    input.end();
    await tick();
    print("crlfDelay", crlfDelay, rl.crlfDelay, JSON.stringify(lines));
  }
}

async function dumbTerminal() {
  const saved = process.env.TERM;
  process.env.TERM = "dumb";
  const { rl, input, writes, log } = terminal({ prompt: "> " });
  rl.prompt();
  input.write("ab\x1b[D\x7fc\r");
  process.env.TERM = saved;
  print("dumb terminal", JSON.stringify(writes), log);
  rl.close();
}

function optionChecks() {
  const input = new PassThrough();
  const cases = [
    { input, historySize: -1 }, { input, historySize: NaN }, { input, historySize: "5" },
    { input, completer: 5 }, { input, tabSize: 0 }, { input, tabSize: 1.5 }, { input, history: "x" },
    { input, escapeCodeTimeout: "x" }, { input, escapeCodeTimeout: Infinity }, { input, signal: {} },
  ];
  for (const options of cases) {
    try {
      readline.createInterface(options).close();
      print("accepted", JSON.stringify(Object.keys(options).slice(1)));
    } catch (error) {
      print(error.name, error.code, error.message);
    }
  }
  const sink = { written: [], write(data) { this.written.push(data); return true; }, on() {}, writable: true };
  const commits = new readlinePromises.Readline(sink);
  commits.cursorTo(2).cursorTo(1, 3).moveCursor(-1, 2).moveCursor(0, 0).clearLine(-1).clearLine(0).clearScreenDown();
  for (const bad of [() => commits.cursorTo(1.5), () => commits.moveCursor("a", 1), () => commits.clearLine(2), () => new readlinePromises.Readline({ write() {}, on() {} })]) {
    try {
      bad();
    } catch (error) {
      print(error.code, error.message);
    }
  }
  commits.commit();
  commits.moveCursor(1, 1).rollback().commit();
  print("Readline", JSON.stringify(sink.written));
  print("cursor helpers", readline.cursorTo(null, 1), readline.moveCursor(sink, 0, 0), readline.clearLine(undefined, 0), readline.clearScreenDown(null));
}

(async () => {
  for (const run of [keyObjects, prompts, questions, promiseQuestions, pausing, signals, historyEdits, stopKeys, returnsOverChunks, dumbTerminal]) await run();
  optionChecks();
})();
