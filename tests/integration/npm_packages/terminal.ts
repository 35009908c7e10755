// chalk and debug: colour levels chosen by FORCE_COLOR and by hand, nested styles, and debug's
// namespaces, formatters and time differences written through a log function of our own.
import chalk, { Chalk, supportsColor, chalkStderr } from "chalk";
import createDebug from "debug";
import { format } from "node:util";

// Strings only: the console colours other values when FORCE_COLOR is set, in its own escapes.
console.log(`chalk level: ${chalk.level} ${JSON.stringify(supportsColor)} ${chalkStderr.level} ${JSON.stringify(chalk.green("ok"))}`);
for (const level of [0, 1, 2, 3] as const) {
  const c = new Chalk({ level });
  console.log(`level ${level}:`, JSON.stringify(c.red.bold("error") + c.bgBlue.white(" note ") + c.hex("#ff8800")("orange") + c.rgb(10, 200, 30).underline("rgb") + c.ansi256(201)("pink")));
}
const c3 = new Chalk({ level: 3 });
console.log("nested:", JSON.stringify(c3.red(`a ${c3.blue("b")} c ${c3.green.italic("d")} e`)), JSON.stringify(c3.dim.inverse.strikethrough("x\ny")));
console.log("visible:", JSON.stringify(c3.visible("v")), JSON.stringify(new Chalk({ level: 0 }).visible("v")), JSON.stringify(c3.reset.bgHex("#123")("")));

const lines: string[] = [];
createDebug.log = (...args: unknown[]) => lines.push(format(...args));
createDebug.formatters.u = (v: string) => v.toUpperCase();
createDebug.enable("app:*,-app:secret");
const main = createDebug("app:main");
const db = main.extend("db");
const secret = createDebug("app:secret");
const other = createDebug("other");
main("starting %s with %d workers and %o", "server", 4, { a: [1, 2] });
db("query %j took %u", { sql: "select 1" }, "fast");
secret("never shown");
other("never shown either");
main("percent %% and extra", "arg");
console.log(`debug enabled: ${[main.enabled, db.enabled, secret.enabled, other.enabled, createDebug.enabled("app:x"), db.namespace]}`);
// Colours and the +Nms suffix depend on the terminal and the clock; strip them.
console.log("debug lines:\n" + lines.map((l) => l.replace(/\x1b\[[0-9;]*m/g, "").replace(/ \+\d+m?s$/, " +T").replace(/^\S+ /, (m) => (/^\d{4}-/.test(m) ? "DATE " : m))).join("\n"));
console.log(`debug disable: ${createDebug.disable()} ${main.enabled}`);
console.log("humanize:", createDebug.humanize(1500), createDebug.humanize(90061000));
