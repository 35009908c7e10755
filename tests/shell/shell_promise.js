// The ShellPromise and ShellError of real runs: text, lines, json, bytes, blob, arrayBuffer,
// buffers as redirection targets, and interpolated values as printf receives them.
const $ = Kiv.$;
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

(async () => {
  const out = await $`echo hi ${"a b"}`.quiet();
  console.log(out.exitCode, JSON.stringify(out.stdout.toString()), out.stderr.length, out instanceof Object, Buffer.isBuffer(out.stdout));
  console.log(JSON.stringify(await $`echo one; echo two`.text()));
  const lines = [];
  for await (const line of $`echo a; echo b`.lines()) lines.push(line);
  console.log(JSON.stringify(lines));
  console.log(JSON.stringify(await $`echo '{"a":[1,2]}'`.json()));
  console.log((await $`echo bytes`.bytes()).length, (await $`echo blob`.blob()).size, (await $`echo ab`.arrayBuffer()).byteLength);

  try {
    await $`echo out; false`.quiet();
  } catch (e) {
    console.log(e instanceof $.ShellError, e instanceof Error, e.name, e.message, e.exitCode, JSON.stringify(e.stdout.toString()), JSON.stringify(e.info));
    console.log(JSON.stringify(e.text()));
  }
  console.log((await $`exit 3`.nothrow()).exitCode, (await $`exit 3`.throws(false)).exitCode);
  const quietShell = new $.Shell().nothrow();
  console.log((await quietShell`exit 4`.quiet()).exitCode);

  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "shell-run-")));
  console.log((await $`pwd`.cwd(dir).text()).trim() === dir);
  console.log((await $`echo $GREETING`.env({ GREETING: "hello there" }).text()).trim());
  const bytes = new Uint8Array(6);
  await $`echo abc > ${bytes}`;
  console.log(Array.from(bytes).join());

  // Never started unless awaited or run().
  const idle = $`touch ${path.join(dir, "never")}`;
  await new Promise((resolve) => setTimeout(resolve, 20));
  console.log(fs.existsSync(path.join(dir, "never")));
  const started = $`echo started`.quiet();
  await started;
  try { started.quiet(); } catch (e) { console.log(e.message); }

  // Bad input.
  const missing = await $`nosuchcommand_h73 arg`.nothrow().quiet();
  console.log(missing.exitCode, JSON.stringify(missing.stderr.toString()));
  try { $`echo "unclosed`; } catch (e) { console.log("at tag time:", e.message); }

  // What printf receives: each value one argument, exactly its text.
  const values = ["plain", "two words", "it's", '"q"', "a;b", "a&&b", "a|b", "$(echo pwned)", "`echo pwned`", "$HOME",
    "*", "?", "[ab]", "a\nb", "~/x", "x=1", "{a,b}", "", "-n", "a>b", "#c", "\\", "caf\u00e9"];
  let wrong = 0;
  for (const value of values) {
    const got = await $`printf '%s\n' ${value}`.cwd(dir).text();
    if (got !== value + "\n") {
      wrong++;
      console.log("printf got", JSON.stringify(got), "for", JSON.stringify(value));
    }
    const many = await $`printf '[%s]' ${[value, "second"]}`.cwd(dir).text();
    if (many !== `[${value}][second]`) {
      wrong++;
      console.log("printf got", JSON.stringify(many), "for the array of", JSON.stringify(value));
    }
  }
  console.log(wrong === 0 ? `${values.length} values reached printf unchanged` : `${wrong} wrong`);
  console.log(fs.readdirSync(dir).join());
  fs.rmSync(dir, { recursive: true });
})();
