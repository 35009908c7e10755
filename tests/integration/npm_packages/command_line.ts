// commander, yargs and minimist parse the same kinds of argument lists: options, negations, variadic
// arguments, subcommands, defaults, coercion, help text and the errors for bad input (none exits).
import { Command, Option, InvalidArgumentError } from "commander";
import yargs from "yargs";
import minimist from "minimist";

const out: string[] = [];
const program = new Command("tool")
  .version("1.2.3", "-V, --version")
  .description("A tool for tests")
  .exitOverride()
  .configureOutput({ writeOut: (s) => out.push(s), writeErr: (s) => out.push("ERR " + s), getOutHelpWidth: () => 80, getErrHelpWidth: () => 80 })
  .option("-d, --debug", "output extra debugging")
  .option("--no-color", "disable colour")
  .option("-n, --number <n>", "a number", (v) => { const n = Number(v); if (Number.isNaN(n)) throw new InvalidArgumentError("Not a number."); return n; }, 1)
  .option("-l, --list <items...>", "several values")
  .addOption(new Option("-s, --size <size>", "drink size").choices(["small", "large"]).default("small").env("TOOL_SIZE"));
program.command("build <entry> [outDirs...]").alias("b").option("--minify").description("build files").action((entry, outDirs, options, cmd) => {
  out.push(`build ${entry} ${JSON.stringify(outDirs)} ${JSON.stringify(options)} parent=${JSON.stringify(cmd.parent.opts())}`);
});
const runs: string[][] = [
  ["-d", "--no-color", "-n", "42", "-l", "a", "b", "--size", "large", "b", "src/main.ts", "dist", "out", "--minify"],
  ["--number", "x"],
  ["--size", "medium"],
  ["--help"],
  ["-V"],
  ["build"],
  ["unknown-command"],
];
for (const argv of runs) {
  out.length = 0;
  try {
    program.parse(argv, { from: "user" });
    out.push(`opts ${JSON.stringify(program.opts())} args ${JSON.stringify(program.args)}`);
  } catch (e) {
    out.push(`exit ${(e as any).code} ${(e as any).exitCode}`);
  }
  console.log(`commander ${JSON.stringify(argv)}:\n  ${out.join("").trimEnd().replace(/\n/g, "\n  ")}`);
}

const parser = yargs()
  .scriptName("ytool")
  .usage("$0 <cmd> [args]")
  .wrap(80)
  .option("verbose", { alias: "v", type: "count", describe: "more output" })
  .option("port", { type: "number", default: 8080, coerce: (p: number) => p + 1 })
  .option("tags", { type: "array", string: true })
  .option("mode", { choices: ["dev", "prod"] as const, default: "dev" })
  .command("serve [dir]", "serve a folder", (y) => y.positional("dir", { type: "string", default: "." }), (argv) => {
    console.log("yargs serve handler:", argv.dir, argv.port);
  })
  .strict()
  .fail(false)
  .exitProcess(false);
for (const argv of [["serve", "public", "-vvv", "--port", "3000", "--tags", "a", "b", "--mode", "prod"], ["--mode", "test"], ["--unknown"], ["--help"]]) {
  try {
    let help = "";
    const result = await parser.parseAsync(argv, {}, (_err, _argv, output) => { help = output; });
    const { $0, ...rest } = result;
    console.log(`yargs ${JSON.stringify(argv)}: ${JSON.stringify(rest)}${help ? "\n" + help : ""}`);
  } catch (e) {
    console.log(`yargs ${JSON.stringify(argv)} error: ${(e as Error).name} ${(e as Error).message}`);
  }
}

const argvs = [
  ["-abc", "--name=x", "--no-cache", "-n", "5", "--", "--not-an-option", "rest"],
  ["--list", "a", "--list", "b", "-x", "-y=1", "--num", "0x10", "--str", "007", "file.txt"],
  ["--a.b.c", "1", "--a.b.d", "two", "-h", "--bool", "false"],
];
for (const args of argvs)
  console.log("minimist:", JSON.stringify(minimist(args, { string: ["str"], boolean: ["bool", "h"], alias: { h: "help" }, default: { cache: true }, "--": true })));
console.log("minimist unknown:", JSON.stringify(minimist(["--ok", "--bad"], { boolean: ["ok"], unknown: (arg) => arg !== "--bad" })));
