// Small utilities that npm packages lean on everywhere: ms, dotenv, minimatch, rimraf, and the
// child-process wrappers cross-spawn and execa (exit codes, outputs, pipes, input, a missing
// command, a kill, a timeout) over plain shell commands.
import ms from "ms";
import dotenv from "dotenv";
import { minimatch, Minimatch } from "minimatch";
import { rimraf, rimrafSync } from "rimraf";
import spawn from "cross-spawn";
import { execa, execaSync, ExecaError } from "execa";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";

process.chdir(mkdtempSync("utilities-"));

for (const text of ["2 days", "1d", "10h", "2.5 hrs", "1m", "5s", "1y", "100", "-3 days", "nonsense"]) console.log("ms", text, ms(text));
for (const value of [60000, 2 * 60000, -3 * 60 * 60000, ms("10 hours"), 1000 * 60 * 60 * 24 * 400]) console.log("ms", value, ms(value), ms(value, { long: true }));

const parsed = dotenv.parse("A=1\nB='two words'\nC=\"line\\nbreak\"\n# comment\nexport D=exported\nE=with#hash # trailing\nEMPTY=\n");
console.log("dotenv", JSON.stringify(parsed));
writeFileSync(".env", "FROM_FILE=yes\nA_NUMBER=42\n");
const loaded = dotenv.config({ quiet: true });
console.log("dotenv config", JSON.stringify(loaded.parsed), process.env.FROM_FILE, process.env.A_NUMBER);

const matches: [string, string, object?][] = [
  ["src/a/b.ts", "src/**/*.ts"], ["src/a/b.tsx", "src/**/*.ts"], [".env", "*"], [".env", "*", { dot: true }],
  ["a/b/c", "a/*/c"], ["a/b/c", "a/**"], ["x.js", "!*.ts"], ["file.TXT", "*.txt", { nocase: true }],
  ["lib/x.min.js", "**/*.{js,mjs}"], ["b.c", "+(a|b).c"], ["a\\b", "a/b", { windowsPathsNoEscape: true }],
];
for (const [file, pattern, options] of matches) console.log("minimatch", file, pattern, minimatch(file, pattern, options));
console.log("minimatch filter", ["a.js", "b.ts", "c.js"].filter(minimatch.filter("*.js")).join(","), new Minimatch("*.js").match("x.js"), minimatch.match(["a.js", "b.ts"], "*.ts").join());

mkdirSync("tree/a/b/c", { recursive: true });
writeFileSync("tree/a/b/c/file.txt", "x");
writeFileSync("tree/top.txt", "y");
console.log("rimraf glob", await rimraf("tree/**/*.txt", { glob: true }), existsSync("tree/top.txt"), existsSync("tree/a/b/c"));
console.log("rimraf", await rimraf("tree"), existsSync("tree"));
mkdirSync("sync/x", { recursive: true });
console.log("rimraf sync", rimrafSync("sync"), existsSync("sync"), await rimraf("never-there"));

const sync = spawn.sync("sh", ["-c", "echo out; echo err >&2; exit 3"], { encoding: "utf8" });
console.log("cross-spawn sync", sync.status, JSON.stringify(sync.stdout), JSON.stringify(sync.stderr));
const missing = spawn.sync("kiv-no-such-command", ["x"]);
console.log("cross-spawn missing", missing.error && (missing.error as NodeJS.ErrnoException).code, missing.status);
await new Promise<void>((resolve) => {
  const child = spawn("sh", ["-c", "read line; echo got $line"], { stdio: ["pipe", "pipe", "inherit"] });
  let text = "";
  child.stdout!.on("data", (d) => (text += d));
  child.on("close", (code) => {
    console.log("cross-spawn async", code, JSON.stringify(text));
    resolve();
  });
  child.stdin!.end("hello\n");
});

const plain = await execa("echo", ["hello", "world"]);
console.log("execa", plain.exitCode, JSON.stringify(plain.stdout), plain.command, plain.failed);
const shell = await execa({ shell: true })`echo one && echo two >&2`;
console.log("execa shell", JSON.stringify(shell.stdout), JSON.stringify(shell.stderr));
const input = await execa("tr", ["a-z", "A-Z"], { input: "shout" });
console.log("execa input", input.stdout);
const lines = await execa("printf", ["a\\nb\\nc\\n"], { lines: true });
console.log("execa lines", JSON.stringify(lines.stdout));
const piped = await execa("printf", ["3\\n1\\n2\\n"]).pipe("sort");
console.log("execa pipe", JSON.stringify(piped.stdout));
const failures: [string, () => Promise<unknown>][] = [
  ["exit code", () => execa("sh", ["-c", "echo bad >&2; exit 4"])],
  ["missing", () => execa("kiv-no-such-command")],
  ["timeout", () => execa("sleep", ["10"], { timeout: 50 })],
  ["killed", () => { const p = execa("sleep", ["10"]); setTimeout(() => p.kill(), 20); return p; }],
];
for (const [label, run] of failures) {
  try {
    await run();
    console.log("execa", label, "did not fail");
  } catch (error) {
    const e = error as ExecaError;
    console.log("execa", label, e instanceof ExecaError, e.exitCode, e.signal, e.timedOut, e.isTerminated, e.code ?? "", JSON.stringify(e.stderr));
  }
}
const rejected = await execa("false", { reject: false });
console.log("execa no reject", rejected.exitCode, rejected.failed);
const s = execaSync("sh", ["-c", "echo sync"]);
console.log("execa sync", s.stdout, s.exitCode);
