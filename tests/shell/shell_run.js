// Kiv.$ running scripts: results, errors, settings, redirection into script values, and
// interpolated values that reach a program as exactly one argument each.
const { $ } = Kiv;
const show = value => JSON.stringify(value);

const out = await $`echo hi; echo err 1>&2`.quiet();
console.log(show(out.stdout.toString()), show(out.stderr.toString()), out.exitCode, Buffer.isBuffer(out.stdout));
console.log(show(await $`echo a b | tr a-z A-Z`.quiet().text()));
console.log(show(await $`false || echo recovered`.quiet().text()));

try {
  await $`echo before; exit 3`.quiet();
  console.log("no throw");
} catch (error) {
  console.log(error.constructor.name, error.exitCode, show(error.stdout.toString()));
}
const missing = await $`nosuchcommand_kiv`.quiet().nothrow();
console.log(missing.exitCode, show(missing.stderr.toString()));

const inner = await $`echo $(echo from inside 1>&2; echo text)`.quiet();
console.log(show(inner.stdout.toString()), show(inner.stderr.toString()));
console.log(show(await $`pwd`.cwd("/").quiet().text()));
console.log(show(await $`echo $KIV_SHELL_VALUE`.env({ KIV_SHELL_VALUE: "from env" }).quiet().text()));

const array = new Uint8Array(4);
await $`echo hello > ${array}`.quiet();
console.log(show(Buffer.from(array).toString()));
console.log(show(await $`/bin/cat < ${Buffer.from("fed in\n")}`.quiet().text()));

const target = require("path").join(require("os").tmpdir(), `kiv-shell-run-${process.pid}.txt`);
await $`echo into a file blob > ${Kiv.file(target)}`.quiet();
console.log(show(await Kiv.file(target).text()));
console.log(show(await $`/bin/cat < ${Kiv.file(target)}`.quiet().text()), show(await $`/bin/cat < ${new Blob(["blob bytes"])}`.quiet().text()));
// A Response's body is read before the commands start: as input to builtins and programs, from
// memory, a stream or a file; output to it needs a file body; a used body rejects the run.
const streamed = new Response(new ReadableStream({ start(c) { c.enqueue(new TextEncoder().encode("in ")); c.enqueue(new TextEncoder().encode("parts")); c.close(); } }));
console.log(show(await $`cat < ${new Response("to cat")}`.quiet().text()), show(await $`/bin/cat < ${streamed} | tr a-z A-Z`.quiet().text()));
console.log(show(await $`/bin/cat < ${new Response(Kiv.file(target))}`.quiet().text()));
await $`echo through a file body > ${new Response(Kiv.file(target))}`.quiet();
console.log(show(await Kiv.file(target).text()));
// Values a redirection cannot use fail the script, not the command (nothrow does not keep them),
// and the failed run lets the program end.
for (const [name, target] of [["memory body", new Response("y")], ["memory blob", new Blob(["y"])], ["stream", new ReadableStream()]]) {
  try {
    await $`echo x > ${target}`.quiet().nothrow();
    console.log(name, "no throw");
  } catch (error) {
    console.log(name, JSON.stringify(error.message.split("\n")[0]));
  }
}
const used = new Response("once");
await used.text();
try {
  await $`cat < ${used}`.quiet();
  console.log("no throw");
} catch (error) {
  console.log(error.name, error.message);
}
require("fs").unlinkSync(target);

const values = ["a b", "it's", 'say "hi"', "x; echo pwned", "$(echo pwned)", "`echo pwned`", "*", "~", "two\nlines", "{a,b}", "$HOME", "|&<>", ""];
for (const value of values) {
  const got = (await $`printf '%s\n' ${value}`.quiet()).stdout.toString();
  console.log(got === value + "\n" ? "one argument" : "SPLIT " + show(got), show(value));
}
const many = await $`printf '[%s]' ${values.slice(0, 4)}`.quiet().text();
console.log(show(many));

// A long run of sequential awaits leaves nothing behind.
let total = 0;
for (let i = 0; i < 50; i++) total += Number((await $`echo ${i}`.quiet().text()).trim());
console.log(total);
