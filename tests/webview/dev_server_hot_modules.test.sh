# Module-level hot updates of the development server in headless Chromium, driven by
# puppeteer-core under node: a changed module is replaced in the open page where an
# `import.meta.hot.accept` takes it (a self-accepting importer is evaluated again, `data` survives
# and `dispose` runs, an importer that accepts the dependency gets its callback), the update
# carries only the changed module and the files it newly imports, a sheet a script imports is
# swapped in place, and a change no module accepts
# reloads the page, which then tells why.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/dev_server_lib.sh"

project page \
  index.html '<!doctype html>
<html>
<head><title>page</title></head>
<body><div id="out">x</div><div id="dep">x</div><script type="module" src="./main.ts"></script></body>
</html>' \
  main.ts 'import "./look.css";
import "./view.js";
import "./counter.js";
import "./watcher.js";
import { plain } from "./plain.js";
(globalThis as any).plain = plain;' \
  view.js 'import { label } from "./label.js";
document.getElementById("out").textContent = label;
import.meta.hot.accept();' \
  label.js 'export const label = "first";' \
  counter.js 'const data = import.meta.hot.data;
data.runs = (data.runs ?? 0) + 1;
globalThis.runs = data.runs;
import.meta.hot.dispose((kept) => { globalThis.disposed = (globalThis.disposed ?? 0) + kept.runs; });
export const version = 1;' \
  watcher.js 'import { value } from "./dep.js";
document.getElementById("dep").textContent = "dep " + value;
import.meta.hot.accept("./dep.js", (module) => { document.getElementById("dep").textContent = "accepted " + module.value; });' \
  dep.js 'export const value = 1;' \
  plain.js 'export const plain = 1;' \
  look.css '#out { color: rgb(255, 0, 0); }'

start_dev_server

cat >drive.cjs <<'JS'
const fs = require("node:fs");
const { drive } = require(process.env.PAGES);
const state = () => [document.getElementById("out").textContent, document.getElementById("dep").textContent,
  globalThis.runs, globalThis.disposed, globalThis.kept, globalThis.updated?.join(",")].join("|");
drive(async (page) => {
  const warnings = [];
  page.on("console", (message) => { if (message.type() === "warn") warnings.push(message.text()); });
  // The page takes changes once the server answered its route; each update's module ids are kept.
  await page.evaluateOnNewDocument(() => {
    const key = Symbol.for("kiv:hmr");
    let entry;
    Object.defineProperty(globalThis, key, {
      get: () => entry === undefined ? undefined : (table, id) => { globalThis.updated = Object.keys(table); return entry(table, id); },
      set: (value) => { entry = value; },
    });
  });
  await page.goto(process.env.URL);
  await page.waitForFunction(() => globalThis.routeKnown === true && globalThis.plain === 1);
  console.log(await page.evaluate(state));
  await page.evaluate(() => { globalThis.kept = "kept"; });
  const step = async (file, text, done) => {
    fs.writeFileSync(file, text);
    await page.waitForFunction(done);
    console.log(await page.evaluate(state));
  };
  await step("label.js", 'export const label = "second";\n', () => document.getElementById("out").textContent === "second");
  await step("view.js", 'import { label } from "./label.js";\nimport { extra } from "./extra.js";\ndocument.getElementById("out").textContent = label + " " + extra;\nimport.meta.hot.accept();\n',
    () => document.getElementById("out").textContent === "second new");
  await step("counter.js", fs.readFileSync("counter.js", "utf8").replace("version = 1", "version = 2"), () => globalThis.runs === 2);
  await step("dep.js", "export const value = 2;\n", () => document.getElementById("dep").textContent === "accepted 2");
  // A sheet a script imports is swapped in place, running no script again.
  await step("look.css", "#out { color: rgb(0, 0, 255); }\n", () => getComputedStyle(document.getElementById("out")).color === "rgb(0, 0, 255)");
  // Nothing accepts plain.js: the page reloads and says why.
  fs.writeFileSync("plain.js", "export const plain = 2;\n");
  await page.waitForFunction(() => globalThis.plain === 2 && globalThis.kept === undefined);
  console.log(await page.evaluate(state));
  console.log(warnings.filter((text) => text.startsWith("[Kiv] Hot update")).join("\n"));
});
JS
printf 'export const extra = "new";\n' >extra.js
got=$(drive_pages drive.cjs)
want='first|dep 1|1|||
second|dep 1|1||kept|label.js
second new|dep 1|1||kept|view.js,extra.js
second new|dep 1|2|1|kept|counter.js
second new|accepted 2|2|1|kept|dep.js
second new|accepted 2|2|1|kept|dep.js
second new|dep 2|1|||
[Kiv] Hot update was not accepted because it or its importers do not call `import.meta.hot.accept`. To prevent full page reloads, call `import.meta.hot.accept` in one of the following files to handle the update:

Module "plain.js" is not accepted by "main.ts",
└ imported by "index.html".'
expect_output "$got" "$want"

exit $((failures > 0))
