# node:console: the global console and the Console class over two streams: format, groups with
# indented lines, counts, assert, tables of arrays, maps and chosen columns, bound methods, timers,
# and the missing-stream error. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > con.cjs <<'EOF2'
const c = require("console");
const { Writable } = require("stream");
console.log(c === console, typeof c.Console);
let out = "";
let err = "";
const stdout = new Writable({ write(chunk, e, cb) { out += chunk; cb(); } });
const stderr = new Writable({ write(chunk, e, cb) { err += chunk; cb(); } });
const k = new c.Console({ stdout, stderr });
k.log("a %d %s", 1, "b");
k.group("G");
k.info("in");
k.group();
k.warn("deeper\nsecond");
k.groupEnd();
k.groupEnd();
k.count(); k.count("x"); k.count(); k.countReset(); k.count();
k.assert(false, "nope %s", "x");
k.assert(true, "never");
k.table([{ a: 1, b: 2 }, { a: 3 }]);
k.table([1, 2]);
k.table(new Map([[1, 2]]));
k.table({ r: { c: 1 } }, ["c"]);
k.table("plain");
const { log } = k;
log("unbound");
k.time("t");
k.timeEnd("t");
console.log(JSON.stringify(out.replace(/t: [0-9.]+ms/, "t: Nms")));
console.log(JSON.stringify(err));
try { new c.Console(); } catch (e) { console.log(e.code, e.message); }
const simple = new c.Console(stdout);
out = "";
simple.error("to stdout too");
console.log(JSON.stringify(out));
EOF2
check_run con 0 "true function
\"a 1 b\\nG\\n  in\\ndefault: 1\\nx: 1\\ndefault: 2\\ndefault: 1\\n┌─────────┬───┬───┐\\n│ (index) │ a │ b │\\n├─────────┼───┼───┤\\n│ 0       │ 1 │ 2 │\\n│ 1       │ 3 │   │\\n└─────────┴───┴───┘\\n┌─────────┬────────┐\\n│ (index) │ Values │\\n├─────────┼────────┤\\n│ 0       │ 1      │\\n│ 1       │ 2      │\\n└─────────┴────────┘\\n┌───────────────────┬─────┬────────┐\\n│ (iteration index) │ Key │ Values │\\n├───────────────────┼─────┼────────┤\\n│ 0                 │ 1   │ 2      │\\n└───────────────────┴─────┴────────┘\\n┌─────────┬───┐\\n│ (index) │ c │\\n├─────────┼───┤\\n│ r       │ 1 │\\n└─────────┴───┘\\nplain\\nunbound\\nt: Nms\\n\"
\"    deeper\\n    second\\nAssertion failed: nope x\\n\"
ERR_CONSOLE_WRITABLE_STREAM Console expects a writable stream instance for stdout
\"to stdout too\\n\"" "" con.cjs

# The global console has Console before node:console is loaded, as a plain property once read or
# assigned; the global console and Console's instances count as Console instances.
cat > global_class.cjs <<'EOF2'
const first = console.Console;
console.log(typeof first, Object.keys(console).includes("Console"), first === require("console").Console);
console.log(console instanceof first, {} instanceof first, new first(process.stdout) instanceof first);
console.Console = 5;
console.log(console.Console, require("console").Console);
EOF2
check_run global_class 0 "function true true
true false true
5 5" "" global_class.cjs

# Console may be called without `new` and extended, as node's; its length and prototype are node's.
cat > call_extend.cjs <<'EOF2'
const { Console } = require("console");
const { PassThrough } = require("stream");
const out = new PassThrough();
let text = "";
out.on("data", (d) => (text += d));
Console(out).log("called", 1);
class Mine extends Console { constructor(s) { super({ stdout: s }); this.extra = true; } }
const mine = new Mine(out);
mine.log("extended");
console.log(Console.name, Console.length, Console.prototype.constructor === Console);
console.log(mine instanceof Console, mine instanceof Mine, mine.extra, Object.getPrototypeOf(mine) === Mine.prototype);
try { Console(); } catch (e) { console.log(e.code); }
setImmediate(() => console.log(JSON.stringify(text)));
EOF2
check_run call_extend 0 "Console 1 true
true true true true
ERR_CONSOLE_WRITABLE_STREAM
\"called 1\\nextended\\n\"" "" call_extend.cjs

# A stream that fails its writes later does not turn the errors into uncaught exceptions; the
# timers are the `_times` map of hrtime pairs; clear writes nothing to a stream that is no terminal.
cat > broken.cjs <<'EOF2'
const { Console } = require("console");
const { Writable } = require("stream");
const stream = new Writable({ write(c, e, cb) { cb(); }, writev(chunks, cb) { setTimeout(cb, 5, new Error("kaboom")); } });
const k = new Console(stream, stream);
stream.cork();
for (let i = 0; i < 12; i++) k.log("a message");
stream.uncork();
k.time("t");
const start = k._times.get("t");
k.time("t");
console.log(Array.isArray(start), start.length, k._times.get("t") === start, Object.keys(k).includes("_times"));
let wrote = "";
new Console({ write(t) { wrote += t; } }).clear();
setTimeout(() => console.log("survived", JSON.stringify(wrote), stream.listenerCount("error")), 30);
EOF2
check_run broken 0 "true 2 true false
survived \"\" 0" "" broken.cjs

# A table of an iterator lists the entries it has left without advancing it; a Map's entries
# iterator gives keys and values.
cat > iter_table.cjs <<'EOF2'
const k = new (require("console").Console)(process.stdout);
const m = new Map([[1, "one"], ["x", 2]]);
const entries = m.entries();
entries.next();
k.table(entries);
k.table(entries);
k.table(m.keys());
k.table(new Set(["a"]).entries());
console.log(entries.next().value);
EOF2
check_run iter_table 0 "┌───────────────────┬─────┬────────┐
│ (iteration index) │ Key │ Values │
├───────────────────┼─────┼────────┤
│ 0                 │ 'x' │ 2      │
└───────────────────┴─────┴────────┘
┌───────────────────┬─────┬────────┐
│ (iteration index) │ Key │ Values │
├───────────────────┼─────┼────────┤
│ 0                 │ 'x' │ 2      │
└───────────────────┴─────┴────────┘
┌───────────────────┬────────┐
│ (iteration index) │ Values │
├───────────────────┼────────┤
│ 0                 │ 1      │
│ 1                 │ 'x'    │
└───────────────────┴────────┘
┌───────────────────┬────────┐
│ (iteration index) │ Values │
├───────────────────┼────────┤
│ 0                 │ 'a'    │
│ 1                 │ 'a'    │
└───────────────────┴────────┘
[ \"x\", 2 ]" "" iter_table.cjs

exit $((failures > 0))
