// Kiv.$ as scripts see it before anything runs: tagging, parse errors at tag time, the classes,
// the defaults' setters, brace expansion, escaping, and the testing module's token and tree dumps.
const $ = Kiv.$;
const t = require("kiv:internal-for-testing");
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name}: ${e.message.replace(/\0/g, "\\0")}${e.code ? ` [${e.code}]` : ""}`; } };

console.log(typeof $, $.name, Object.keys($).join());
console.log(Object.getPrototypeOf($) === $.Shell.prototype, Object.getPrototypeOf($.Shell) === $.Shell.prototype.constructor);

// Templates that fail before they run.
for (const make of [
  () => $("echo"),
  () => $`echo "$(ls`,
  () => $`echo hi &`,
  () => $`(echo) > out`,
  () => $`[[ -e x ]]`,
  () => $`if true; echo; fi`,
  () => $`echo ${"a\0b"}`,
  () => $`echo ${Object.create(null)}`,
  () => $`cat < ${new Uint8Array(1)} ${new Uint8Array(2)}`,
]) console.log(attempt(make));

// A tagged template is a ShellPromise that has not started; configuration is allowed until it runs.
const p = $`echo ${"a b"} ${[1, "c d"]}`;
console.log(p instanceof Promise, p instanceof $.ShellPromise, $.ShellPromise[Symbol.species] === Promise);
const q = $`echo`;
console.log(q.cwd(".") === q, q.env({ A: "1" }) === q, q.quiet() === q, q.nothrow() === q, q.throws(true) === q);

// The tag function's defaults.
console.log(attempt(() => $.env(0)), $.env(undefined) === $, attempt(() => $.cwd(5)), $.nothrow() === $, $.throws(true) === $);
console.log(attempt(() => $.Shell()));
const shell = new $.Shell();
console.log(typeof shell, shell.name, Object.getPrototypeOf(shell) === $.Shell.prototype, "braces" in shell);

// Brace expansion and escaping.
for (const pattern of ["x", "a{b,c}d{e,f}", "{a,{b,c}}", "{a,b", "\\{a,b}", "{a}", "x{}y", "{a,b}{c,d}{e,f}"])
  console.log(pattern, JSON.stringify($.braces(pattern)));
console.log($.braces("x", { tokenize: true }), $.braces("{a,b}", { parse: true }));
console.log(attempt(() => $.braces("{a,b}".repeat(17))), attempt(() => $.braces("{a}".repeat(257))), attempt(() => $.braces("x", 1)));
for (const text of ["plain", "two words", 'q"$`\\', "", 42])
  console.log(JSON.stringify($.escape(text)));
console.log(attempt(() => $.escape()));

// The lexer's and parser's views of a template, interpolated values included.
const { lex, parse } = t.shellInternals;
console.log(lex`echo "a"`);
console.log(lex`echo ${"a b"} ${"x"}${"~/y"}`);
console.log(lex`cat < ${new Uint8Array(1)}`);
console.log(parse`echo hi`);
console.log(parse`A=${"1"} ${"B=2"}`);
console.log(attempt(() => parse`echo ${new Uint8Array(1)}`));
console.log(attempt(() => lex`echo |`), attempt(() => t.shellLex()), attempt(() => t.shellParse([""])));
// A file made from a path is its path as text (one word); other blobs and buffers are held values.
console.log(lex`cat ${Kiv.file("/tmp/a b.txt")} ${Kiv.file("/tmp/ab.txt")} < ${new Blob(["x"])}`);
