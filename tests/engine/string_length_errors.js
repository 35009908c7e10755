// Results longer than the longest string the engine makes throw node's RangeError "Invalid string
// length" from every road: repeat, padding, concatenation, template literals, join, replace,
// optimised concatenation in a hot function, the Function constructors' sources and the toString
// texts of errors and regular expressions. The long operands are ropes or shared pieces, so no
// case copies more than a few megabytes.
const max = require("buffer").constants.MAX_STRING_LENGTH;
// A string of length n made of doublings (a rope where the engine keeps ropes).
function rope(n) {
  let piece = "x", out = "";
  while (n) {
    if (n & 1) out += piece;
    n = Math.floor(n / 2);
    if (n) piece += piece;
  }
  return out;
}
const half = rope(Math.floor(max / 2) + 1);
const mega = "y".repeat(2 ** 20);
const megas = Math.floor(max / 2 ** 20) + 2;
const small = "z".repeat(2 ** 16);
const run = (label, f) => {
  try {
    const r = f();
    console.log(label + ": ok " + (typeof r === "string" ? r.length : r));
  } catch (e) {
    console.log(label + ": " + e.name + ": " + e.message + (e instanceof RangeError ? "" : " (not a RangeError)"));
  }
};
run("repeat past the limit", () => " ".repeat(max + 1));
run("repeat 2**31", () => " ".repeat(2 ** 31));
run("repeat of two characters", () => "ab".repeat(Math.floor(max / 2) + 1));
run("repeat of a long string", () => half.repeat(2));
run("padStart", () => "x".padStart(max + 1));
run("padEnd", () => "x".padEnd(max + 1, "ab"));
run("plus", () => half + half);
run("plus a character", () => rope(max) + "!");
run("plus equals", () => { let s = half; s += half; return s; });
run("doubling", () => { let s = "x"; for (;;) s += s; });
run("template of two", () => `${half}${half}`);
run("template with text", () => `<${half}|${half}>`);
run("concat", () => half.concat(half));
run("concat of many", () => "".concat(...Array(megas).fill(mega)));
run("join", () => Array(megas).fill(mega).join(""));
run("join separators", () => Array(megas).join(mega));
run("replace global regexp", () => small.replace(/z/g, small));
run("replace regexp callback", () => small.replace(/z/g, () => small));
// Sources the Function constructors make and texts of toString methods.
const full = rope(max);
const AsyncFunction = (async function () {}).constructor;
const GeneratorFunction = (function* () {}).constructor;
run("Function of a body", () => new Function(full));
run("Function of a parameter and a body", () => new Function("a", full));
run("Function of a long parameter", () => Function(full, ""));
run("Function of a body that is not a string", () => new Function({ toString: () => full }));
run("async Function of a body", () => new AsyncFunction(full));
run("generator Function of a parameter and a body", () => new GeneratorFunction("a", full));
run("Function of two parameters and a body", () => new Function("a", "b", full));
run("Function of two long parameters", () => new Function(half, half, ""));
run("Function of a parameter and a body long together", () => new Function("a", half, half));
run("async Function of two parameters and a body", () => new AsyncFunction("a", "b", full));
run("Function converts every argument before the length", () => new Function(full, full, { toString() { throw new TypeError("body"); } }));
run("Function of three parameters still made", () => new Function("a", "b", "c", "return a + b + c")(1, 2, 3));
run("Error toString, long name", () => Error.prototype.toString.call({ name: full, message: "m" }));
run("Error toString, long message", () => Error.prototype.toString.call({ name: "Error", message: full }));
run("Error toString, long name and message", () => Error.prototype.toString.call({ name: half, message: half }));
run("Error toString of a long name alone", () => Error.prototype.toString.call({ name: full, message: "" }) === full);
run("RegExp toString", () => RegExp.prototype.toString.call({ source: full, flags: "g" }));
run("Function still made", () => new Function("a", "return a + 1")(1));
// Optimised code: concatenations warmed up on short strings, then given operands too long.
function two(a, b) { return a + b; }
function three(a, b, c) { return `${a}${b}${c}`; }
for (let i = 0; i < 200000; i++) { two("a", "b" + i); three("a", "b", "c" + i); }
run("optimised plus", () => two(half, half));
run("optimised template", () => three(half, "-", half));
run("strings still made", () => two(half, "x").length + three("a", half, "b").length - 2 * half.length);
