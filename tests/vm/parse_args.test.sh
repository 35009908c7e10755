# util.parseArgs: a table of configurations parsed by kiv and by node running the same module, compared
# line by line (values, positionals, tokens, the name, code and message of every error), then the
# default arguments of a file run, `kiv run` and `-e`, and the module's two import forms.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > cases.js <<'EOF'
const { parseArgs } = require("node:util");
const S = { type: "string" }, B = { type: "boolean" };
const cases = [
  // values and positionals
  { args: ["--foo=bar", "--foo", "baz", "-", "x", "--", "--foo", "-a"], options: { foo: { type: "string", multiple: true } }, allowPositionals: true, tokens: true },
  { args: ["a", "b"], strict: false },
  { args: ["--foo", "a", "--foo", "b"], options: { foo: S } },
  { args: ["--foo="], options: { foo: S }, tokens: true },
  { args: ["--foo=a=b"], options: { foo: S }, tokens: true },
  { args: ["--foo=-x"], options: { foo: S } },
  { args: ["---x", "--=x", "-"], strict: false, tokens: true },
  { args: ["--"], strict: false, tokens: true },
  { args: ["--foo", "--"], options: { foo: S }, tokens: true, strict: false },
  { args: ["-f", "-g"], options: { f: S }, strict: false },
  { args: ["-f"], options: { f: S }, strict: false },
  { args: [1, true], strict: false, tokens: true },
  { args: ["--__proto__", "--constructor", "--__proto__=x"], strict: false, tokens: true },
  // short options and groups
  { args: ["-abc"], options: { a: B, b: B, c: B }, tokens: true },
  { args: ["-abfval"], options: { a: B, b: B, f: S }, tokens: true },
  { args: ["-abf", "val"], options: { a: B, b: B, f: S }, tokens: true },
  { args: ["-fab"], options: { a: B, b: B, f: S }, tokens: true },
  { args: ["-f="], options: { f: S }, tokens: true },
  { args: ["-aF", "x"], options: { a: B, foo: { type: "string", short: "F" } }, tokens: true },
  { args: ["-fx"], options: { foo: { type: "boolean", short: "f" } }, strict: false, tokens: true },
  { args: ["-a"], options: { x: { type: "boolean", short: "a" }, y: { type: "string", short: "a" } }, tokens: true },
  { args: ["-abc"], options: { a: { type: "boolean", multiple: true }, b: B }, strict: false },
  { args: ["-5", "-é"], strict: false, tokens: true },
  // negated options
  { args: ["--no-foo"], options: { foo: B }, allowNegative: true, tokens: true },
  { args: ["--no-foo"], options: { foo: B }, tokens: true, strict: false },
  { args: ["--no-foo", "--foo"], options: { foo: { type: "boolean", multiple: true } }, allowNegative: true },
  { args: ["--no-bar", "x"], options: { bar: S }, allowNegative: true, strict: false, tokens: true },
  { args: ["--no-bar", "v"], options: { "no-bar": S }, allowNegative: true, strict: false, tokens: true },
  { args: ["--no-foo"], options: { "no-foo": B }, allowNegative: true, tokens: true },
  { args: ["--no-bar=x"], options: { bar: B }, allowNegative: true, strict: false, tokens: true },
  { args: ["--no-"], allowNegative: true, strict: false, tokens: true },
  // defaults
  { args: [], options: { foo: { type: "string", default: "d" }, bar: { type: "boolean", multiple: true, default: [true, false] }, baz: { type: "string", multiple: true, default: [] } } },
  { args: ["--bar"], options: { foo: { type: "string", default: "d" }, bar: { type: "boolean", multiple: true, default: [true, false] } } },
  { args: ["--foo"], options: { foo: { type: "string", default: "x" } }, strict: false },
  { args: [], options: { a: { type: "string", default: undefined } } },
  // strict errors
  { args: ["foo"] },
  { args: ["x"], strict: false, allowPositionals: false },
  { args: ["--x"], allowPositionals: true },
  { args: ["--x"] },
  { args: ["-ab"], options: { a: B } },
  { args: ["-ab"], options: { a: B }, allowPositionals: true },
  { args: ["-f"], options: { f: S } },
  { args: ["-f"], options: { foo: { type: "string", short: "f" } } },
  { args: ["--foo"], options: { foo: { type: "string", short: "f" } } },
  { args: ["--foo", 5], options: { foo: S } },
  { args: ["--foo", "-x"], options: { foo: S } },
  { args: ["-f", "-x"], options: { f: S } },
  { args: ["-f", "--"], options: { f: S } },
  { args: ["-f", "-"], options: { f: S } },
  { args: ["--foo=1"], options: { foo: B } },
  { args: ["--foo=1"], options: { foo: { type: "boolean", short: "f" } } },
  { args: ["-f", "x"], options: { foo: { type: "boolean", short: "f" } } },
  { args: ["-aF"], options: { a: B, foo: { type: "string", short: "F" } } },
  { args: ["--no-foo"], options: { foo: S }, allowNegative: true },
  { args: ["--no-foo=x"], options: { foo: { type: "boolean", short: "f" } }, allowNegative: true },
  { args: ["--no-foo=x"], options: { foo: S }, allowNegative: true },
  { args: ["--no-bar"], options: { foo: B }, allowNegative: true },
  // configuration errors
  5, {}, { args: null, strict: null },
  { args: 5 }, { args: 5, strict: 3 }, { strict: 3, options: 5 }, { strict: 1 }, { allowPositionals: 1 },
  { tokens: 1, allowNegative: 1 }, { allowNegative: 1 }, { options: 5 }, { options: [] }, { options: () => {} },
  { options: { f: 5 } }, { options: { f: [] } }, { options: { f: null } }, { options: { f: {} } },
  { options: { f: { type: "x", short: 5 } } }, { options: { f: { type: "string", short: 5 } } },
  { options: { f: { type: "string", short: undefined } } }, { options: { f: { type: "string", short: "ab" } } },
  { options: { f: { type: "string", short: "" } } }, { options: { f: { type: "string", multiple: 1 } } },
  { options: { f: { type: "string", multiple: undefined, default: 5 } } }, { options: { f: { type: "string", default: 1 } } },
  { options: { f: { type: "string", default: null } } }, { options: { f: { type: "string", multiple: true, default: "a" } } },
  { options: { f: { type: "string", multiple: true, default: ["x", 1] } } }, { options: { f: { type: "boolean", default: "a" } } },
  { options: { f: { type: "boolean", multiple: true, default: [1] } } }, { options: { f: { type: "boolean", multiple: true, default: true } } },
];
// Token keys sorted: the order of a token's keys is not compared.
const sorted = (key, value) => value && typeof value === "object" && !Array.isArray(value) && "kind" in value
  ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, value[k]])) : value;
for (const c of cases) {
  try {
    const r = parseArgs(c);
    console.log(JSON.stringify(r, sorted), Object.getPrototypeOf(r.values) === null);
  } catch (e) {
    console.log(e.name, e.code, JSON.stringify(e.message));
  }
}
try { parseArgs(null); } catch (e) { console.log(e.name); }
const def = ["a"];
console.log(parseArgs({ args: [], options: { x: { type: "string", multiple: true, default: def } } }).values.x === def);
const inherited = Object.create({ args: ["--x"] });
console.log(JSON.stringify(parseArgs(Object.assign(inherited, { strict: false }))));
const op = Object.setPrototypeOf({ type: "string" }, { short: "s" });
try { parseArgs({ args: ["-s", "v"], options: { o: op } }); } catch (e) { console.log(e.code, e.message); }
console.log(typeof parseArgs, parseArgs.name);
EOF

if command -v node >/dev/null; then
  want=$(node cases.js 2>&1)
  check 0 "$want" cases.js
  # Default arguments: what follows the script (or the -e text).
  printf 'console.log(JSON.stringify(require("util").parseArgs({ strict: false })))\n' > defaults.js
  want=$(node defaults.js p --q -r=1 -- -s 2>&1)
  check 0 "$want" defaults.js p --q -r=1 -- -s
  check 0 "$want" run defaults.js p --q -r=1 -- -s
  code='console.log(JSON.stringify(require("node:util").parseArgs({ strict: false })))'
  check 0 "$(node -e "$code" p --q 2>&1)" -e "$code" p --q
  # The split follows process.execArgv as it is at the call, so a script that sets it is obeyed.
  cat > reassigned.js <<'EOF2'
const { parseArgs } = require("node:util");
for (const execArgv of [["-p", "0"], ["--eval", "0"], ["--smol"], []]) {
  process.execArgv = execArgv;
  process.argv = [process.argv0, "script.js", "--foo"];
  console.log(JSON.stringify(parseArgs({ strict: false, allowPositionals: true })));
}
EOF2
  check 0 "$(node reassigned.js 2>&1)" reassigned.js
else
  echo "skip: node is not installed; the comparisons did not run"
fi

# Token objects list their keys in node's order; a flag's token has value and inlineValue too.
cat > token_keys.js <<'EOF'
const { parseArgs } = require("node:util");
const { tokens } = parseArgs({ args: ["-v", "--n=1", "p", "--"], options: { v: { type: "boolean" }, n: { type: "string" } }, allowPositionals: true, tokens: true });
for (const token of tokens) console.log(Object.keys(token).join(","));
EOF
check 0 "kind,name,rawName,index,value,inlineValue
kind,name,rawName,index,value,inlineValue
kind,index,value
kind,index" token_keys.js

# Both import forms; an error by code from the module.
cat > imports.mjs <<'EOF'
import { parseArgs } from "node:util";
import util from "node:util";
import * as namespace from "node:util";
console.log(util.parseArgs === parseArgs, namespace.parseArgs === parseArgs, parseArgs.length);
try { parseArgs({ args: ["--nope"] }); } catch (e) { console.log(e instanceof TypeError, e.code); }
EOF
check 0 'true true 1
true ERR_PARSE_ARGS_UNKNOWN_OPTION' imports.mjs

exit $((failures > 0))
