// Debugger.scriptParsed in node:inspector sessions: the scripts already loaded reach a session before
// Debugger.enable is answered, each later one as it is compiled, none after Debugger.disable; the
// fields of scripts whose text node and kiv hold alike are compared whole.
const inspector = require("node:inspector");
const vm = require("node:vm");

const session = new inspector.Session();
session.connect();
const parsed = [];
session.on("Debugger.scriptParsed", (message) => parsed.push(message.params));
let answered = -1;
session.post("Debugger.enable", () => (answered = parsed.length));
console.log("scripts before the answer", answered > 0 && answered === parsed.length);
const self = parsed.find((params) => params.url === require("node:url").pathToFileURL(__filename).href);
console.log("this file", !!self, self && self.embedderName === self.url, self && typeof self.hash, self && /^[0-9a-f]{64}$/.test(self.hash));
console.log("fields", Object.keys(parsed[parsed.length - 1]).join());
console.log("ids unique", new Set(parsed.map((params) => params.scriptId)).size === parsed.length);

// Whole records of texts both engines hold as given.
const keep = ["url", "startLine", "startColumn", "endLine", "endColumn", "hash", "sourceMapURL", "hasSourceURL", "isModule", "length", "executionContextId", "isLiveEdit", "scriptLanguage"];
function last(label) {
  const params = parsed[parsed.length - 1];
  console.log(label, JSON.stringify(keep.map((key) => params[key])));
}
const rows = [
  ["one line", "1 + 1\n//# sourceURL=one-line.js"],
  ["CRLF, CR, LS and PS line ends", "a = 1;\r\nb = 2;\rc = 3;\u2028d = 4;\u2029e = 55\n//# sourceURL=line-ends.js"],
  ["non-ASCII text", "'é € 😀'\n//# sourceURL=text.js"],
  ["ends with a line break", "0\n//# sourceURL=trailing.js\n"],
  ["source map directive", "0\n//# sourceMappingURL=mapped.js.map\n//# sourceURL=mapped.js"],
];
for (const [label, text] of rows) {
  const before = parsed.length;
  (0, eval)(text);
  console.log(label, "reported once", parsed.length === before + 1);
  last(label);
}
// The stack names the code that compiled the script, by this file's id (the column is where each
// engine places a call: its callee or its argument list).
function compileHere() {
  (0, eval)("0\n//# sourceURL=stacked.js");
}
compileHere();
const [frame] = parsed[parsed.length - 1].stackTrace.callFrames;
console.log("compiled at", frame.functionName, frame.url === self.url, frame.scriptId === self.scriptId, frame.lineNumber);
vm.runInThisContext("0", { filename: "/tmp/named-by-vm.js" });
console.log("vm filename", parsed[parsed.length - 1].url);

// A second session hears the loaded scripts on its own enable; the first one keeps hearing.
const second = new inspector.Session();
second.connect();
let secondCount = 0;
second.on("Debugger.scriptParsed", () => secondCount++);
second.post("Debugger.enable");
console.log("second session heard the loaded scripts", secondCount > 0);
const firstBefore = parsed.length;
(0, eval)("0\n//# sourceURL=both.js");
const secondBefore = secondCount;
(0, eval)("0\n//# sourceURL=both-again.js");
console.log("both hear a new script", parsed.length === firstBefore + 2, secondCount === secondBefore + 1);
second.disconnect();

// A listener may compile code, and may end its session while it hears a script.
const third = new inspector.Session();
third.connect();
const order = [];
third.on("Debugger.scriptParsed", ({ params }) => {
  order.push(params.url);
  if (params.url === "outer.js") {
    (0, eval)("0\n//# sourceURL=inner.js");
    third.disconnect();
  }
});
third.post("Debugger.enable");
order.length = 0;
(0, eval)("0\n//# sourceURL=outer.js");
(0, eval)("0\n//# sourceURL=after-disconnect.js");
console.log("listener compiles and leaves", order[0], order.includes("after-disconnect.js"));

session.post("Debugger.disable");
const afterDisable = parsed.length;
(0, eval)("0\n//# sourceURL=after-disable.js");
console.log("nothing after disable", parsed.length === afterDisable);
session.post("Debugger.enable");
console.log("enabled again, scripts again", parsed.length > afterDisable);
session.disconnect();
console.log("done");
