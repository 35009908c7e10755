# node:util: the format directives, promisify/callbackify (custom, falsy rejections), inherits,
# deprecate (one warning per code), system error names, the text helpers, deep equality and the
# argument errors, compared with what node prints.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > api.cjs <<'EOF2'
const util = require("util");
// format directives
console.log(util.format("%s|%d|%i|%f|%j|%%|%c|%s", "a", "12", 3.9, "1.5x", { a: [1] }, "css", -0));
console.log(util.format("%s %s", 10n, Symbol("s")), util.format("%d %i", 5n, Symbol()), util.format("a", "b", 3), util.format("%s"));
console.log(util.formatWithOptions({ numericSeparator: true }, "%d %i %s %f %d", 1234567.891, 1234567, 12345n, -1234.5678, -0));
util.inspect.defaultOptions.numericSeparator = true;
console.log(util.format("%d %s %d", 1e21, 123456789012n, -0));
util.inspect.defaultOptions.numericSeparator = false;
// promisify / callbackify
const p = util.promisify((a, b, cb) => cb(null, a + b));
const custom = () => {};
custom[util.promisify.custom] = () => "mine";
console.log(util.promisify(custom)(), util.promisify.custom === Symbol.for("nodejs.util.promisify.custom"), p.length);
p(1, 2).then((v) => console.log("sum", v));
util.promisify((cb) => cb(new Error("boom")))().catch((e) => console.log("rejected", e.message));
const cbf = util.callbackify(async function named(x) { if (x) throw null; return "ok"; });
console.log(cbf.name, cbf.length);
cbf(0, (e, v) => console.log("cb", e, v));
cbf(1, (e) => console.log("falsy", e.code, e.message, e.reason));
// inherits
function A() {}
A.prototype.hi = () => "hi";
function B() {}
util.inherits(B, A);
console.log(B.super_ === A, new B().hi());
// deprecate
process.on("warning", (w) => console.log("warning", w.name, w.code, w.message));
const old = util.deprecate(() => 7, "old is old", "DEP9");
// util._extend warns only in the documentation, as in node 20 (proxies and older packages call it).
console.log(old(), old(), util._extend({ a: 1 }, { b: 2 }).b);
const K = util.deprecate(class K { constructor() { this.k = 1; } }, "K is old", "DEP10");
console.log(new K().k, new K() instanceof K);
// system errors, text helpers
console.log(util.getSystemErrorName(-13), util.getSystemErrorName(-3008), util.getSystemErrorName(-99999));
console.log(util.stripVTControlCharacters("\u001b[1mA\u001b[22m\u001b]8;;x\u0007B"), util.toUSVString("a\ud83d"), util.styleText(["bold", "red"], "t", { validateStream: false }));
console.log(util.isDeepStrictEqual([1, { a: new Map([[1, 2]]) }], [1, { a: new Map([[1, 2]]) }]), util.isDeepStrictEqual([1], ["1"]), util.isDeepStrictEqual(NaN, NaN));
console.log(util.isArray([]), util.isPrimitive(null), util.isFunction(A), util.types.isPromise(Promise.resolve()));
const errors = [() => util.promisify(1), () => util.callbackify(() => {})(1), () => util.inherits(A, null), () => util.getSystemErrorName(1),
  () => util.getSystemErrorName("x"), () => util.deprecate(() => {}, "m", 5), () => util.styleText("nope", "x"), () => util.formatWithOptions(1)];
for (const f of errors) {
  try { f(); console.log("no error"); } catch (e) { console.log(e.code, e.message); }
}
EOF2
check_run api 0 $'a|12|3|1.5|{"a":[1]}|%||-0\n10n Symbol(s) 5n NaN a b 3 %s\n1_234_567.891 1_234_567 12_345n -1_234.567_8 0\n1e+21 123_456_789_012n 0\nmine true 3\nnamedCallbackified 2\ntrue hi\n7 7 2\n1 true\nEACCES EAI_NONAME Unknown system error -99999\nAB a� \E[1m\E[31mt\E[39m\E[22m\ntrue false true\ntrue true true true\nERR_INVALID_ARG_TYPE The "original" argument must be of type function. Received type number (1)\nERR_INVALID_ARG_TYPE The last argument must be of type function. Received type number (1)\nERR_INVALID_ARG_TYPE The "superCtor" argument must be of type function. Received null\nERR_OUT_OF_RANGE The value of "err" is out of range. It must be a negative integer. Received 1\nERR_INVALID_ARG_TYPE The "err" argument must be of type number. Received type string (\'x\')\nERR_INVALID_ARG_TYPE The "code" argument must be of type string. Received type number (5)\nERR_INVALID_ARG_VALUE The argument \'format\' must be one of: \'reset\', \'bold\', \'dim\', \'italic\', \'underline\', \'blink\', \'inverse\', \'hidden\', \'strikethrough\', \'doubleunderline\', \'black\', \'red\', \'green\', \'yellow\', \'blue\', \'magenta\', \'cyan\', \'white\', \'bgBlack\', \'bgRed\', \'bgGreen\', \'bgYellow\', \'bgBlue\', \'bgMagenta\', \'bgCyan\', \'bgWhite\', \'framed\', \'overlined\', \'gray\', \'redBright\', \'greenBright\', \'yellowBright\', \'blueBright\', \'magentaBright\', \'cyanBright\', \'whiteBright\', \'bgGray\', \'bgRedBright\', \'bgGreenBright\', \'bgYellowBright\', \'bgBlueBright\', \'bgMagentaBright\', \'bgCyanBright\', \'bgWhiteBright\'. Received \'nope\'\nERR_INVALID_ARG_TYPE The "inspectOptions" argument must be of type object. Received type number (1)\nwarning DeprecationWarning DEP9 old is old\nwarning DeprecationWarning DEP10 K is old\nsum 3\nrejected boom\ncb null ok\nfalsy ERR_FALSY_VALUE_REJECTION Promise was rejected with falsy value null' "DeprecationWarning: old is old" api.cjs
# util.parseEnv (its grammar is tested in tests/node): a plain object whose keys are own data
# properties, __proto__ included; a String object is read as its text; other values are refused.
cat > env.cjs <<'EOF2'
const { parseEnv } = require("util");
const env = parseEnv("A=1\n__proto__=x\nexport B='two words'");
console.log(JSON.stringify(env), Object.getPrototypeOf(env) === Object.prototype, Object.keys(env).join());
console.log(JSON.stringify(parseEnv(new String("C=3"))));
for (const v of [5, undefined]) { try { parseEnv(v); } catch (e) { console.log(e.code, e.message); } }
EOF2
check_run env 0 '{"A":"1","__proto__":"x","B":"two words"} true A,__proto__,B
{"C":"3"}
ERR_INVALID_ARG_TYPE The "content" property must be of type string. Received number
ERR_INVALID_ARG_TYPE The "content" property must be of type string. Received undefined' "" env.cjs

# getSystemErrorMap: node's [name, description] pairs by error number.
cat > error_map.cjs <<'EOF2'
const util = require("util");
const map = util.getSystemErrorMap();
console.log(map instanceof Map, map.get(-98).join(" / "), map.get(-2).join(" / "), map.size > 50);
map.clear();
console.log(util.getSystemErrorMap().size > 50);
EOF2
check_run error_map 0 "true EADDRINUSE / address already in use ENOENT / no such file or directory true
true" "" error_map.cjs

# A failed load's BuildMessage or ResolveMessage prints its text and place, as console.log
# prints it, not as an empty object; nested ones are indented.
mkdir -p load_messages
echo 'var foo bar;' > load_messages/bad.js
cat > load_messages/main.cjs <<'EOF2'
const util = require("util");
try { require("./bad.js"); } catch (e) { console.log(util.inspect({ e })); }
try { require("./missing"); } catch (e) { console.log(util.inspect(e)); }
EOF2
check_run load_messages 0 "{
  e: 1 | var foo bar;
              ^
  error: Expected \";\" but found \"bar\"
      at $work/load_messages/bad.js:1:9
}
error: Cannot find module './missing' from '$work/load_messages/main.cjs'" "" load_messages/main.cjs

# String escapes: the quick test without look-behind must not let through a string the full
# test would escape (quotes, controls, C1, lone and paired surrogates, long strings).
cat > escapes.cjs <<'EOF2'
const util = require("util");
const rows = ["plain", "it's", "it's \"q\"", "it's \"q\" `b`", "a\\b", "tab\there", "\x7f\x9f", "pair \ud83d\ude00", "lone high \ud83d", "lone low \ude00", "\ude00\ud83d", "x".repeat(101) + "\x01", "'" + "y".repeat(101) + "\ud800"];
for (const s of rows) console.log(util.inspect(s));
EOF2
check_run escapes 0 "'plain'
\"it's\"
\`it's \"q\"\`
'it\\'s \"q\" \`b\`'
'a\\\\b'
'tab\\there'
'\\x7F\\x9F'
'pair 😀'
'lone high \\ud83d'
'lone low \\ude00'
'\\ude00\\ud83d'
'$(printf 'x%.0s' $(seq 101))\\x01'
\"'$(printf 'y%.0s' $(seq 101))\\ud800\"" "" escapes.cjs

# Properties as node prints them: plain own ones (read without a descriptor), accessors, hidden,
# inherited and quoted keys, array slots behind getters, proxies, and the enumerable symbol keys
# of arrays and typed arrays, which were left out.
cat > properties.cjs <<'EOF2'
const util = require("util");
// Each row: what a plain own property, an accessor, a hidden or inherited key, an array slot or a
// symbol key prints as, where the quick read of plain properties must step aside.
const arr = [1, 2]; arr[Symbol("s")] = 3; arr.x = 4;
const hole = [1, , 3];
const getterSlot = [1, 2]; Object.defineProperty(getterSlot, 0, { get() { return 9; }, enumerable: true });
const hiddenSlot = [1, 2]; Object.defineProperty(hiddenSlot, 1, { value: 7, enumerable: false });
const typed = new Uint8Array(2); typed[Symbol("t")] = 1;
const hidden = { shown: 1 }; Object.defineProperty(hidden, "secret", { value: 2, enumerable: false });
const inherited = Object.create({ up: 1 }); inherited.own = 2;
const proxy = new Proxy({ t: 1 }, { get: () => "trap" });
const keys = { "with space": 1, "q'": 2, "0": 3, _ok: 4, a1: 5, "1a": 6, "": 7, "ü": 8, "$": 9, undef: undefined };
Object.defineProperty(keys, "__proto__", { value: 10, enumerable: true });
const args = (function () { return arguments; })("a");
const rows = [
  [arr], [arr, { showHidden: true }], [hole], [getterSlot], [getterSlot, { getters: true }], [hiddenSlot, { showHidden: true }],
  [typed], [hidden], [hidden, { showHidden: true }], [inherited], [proxy], [proxy, { showProxy: true }], [keys], [args],
  [{ get a() { return 1; }, set b(v) {}, get c() { return 1; }, set c(v) {}, d: 1 }],
  [{ [Symbol("k")]: 1, [Symbol.for("x")]: "y" }], [Object.assign(Object.create(null), { n: 1 })],
];
for (const [value, options] of rows) console.log(util.inspect(value, options));
EOF2
want=$(cat <<'EOF2'
[ 1, 2, x: 4, [Symbol(s)]: 3 ]
[ 1, 2, [length]: 2, x: 4, [Symbol(s)]: 3 ]
[ 1, <1 empty item>, 3 ]
[ [Getter], 2 ]
[ [Getter: 9], 2 ]
[ 1, 7, [length]: 2 ]
Uint8Array(2) [ 0, 0, [Symbol(t)]: 1 ]
{ shown: 1 }
{ shown: 1, [secret]: 2 }
{ own: 2 }
{ t: 1 }
Proxy [ { t: 1 }, { get: [Function: get] } ]
{
  '0': 3,
  'with space': 1,
  "q'": 2,
  _ok: 4,
  a1: 5,
  '1a': 6,
  '': 7,
  'ü': 8,
  '$': 9,
  undef: undefined,
  ['__proto__']: 10
}
[Arguments] { '0': 'a' }
{ a: [Getter], b: [Setter], c: [Getter/Setter], d: 1 }
{ [Symbol(k)]: 1, [Symbol(x)]: 'y' }
[Object: null prototype] { n: 1 }
EOF2
)
check_run properties 0 "$want" "" properties.cjs

cat > patched.cjs <<'EOF2'
// Replaced before node:util loads: loading it and inspecting must not call the replacements.
RegExp.prototype.exec = function () { throw new Error("replaced exec"); };
String.prototype.includes = function () { throw new Error("replaced includes"); };
Object.prototype.hasOwnProperty = function () { throw new Error("replaced hasOwnProperty"); };
const util = require("util");
console.log(util.inspect({ a: [1, , "it's"], "b c": { d: 'say "hi"' } }));
EOF2
check_run patched 0 "{ a: [ 1, <1 empty item>, \"it's\" ], 'b c': { d: 'say \"hi\"' } }" "" patched.cjs

cat > widths.cjs <<'EOF2'
const util = require("util");
// Entry widths decide how arrays are grouped into columns: printable ASCII, full-width text,
// colour escapes and combining marks must each count as the terminal shows them.
const words = ["alpha", "βeta", "漢字テキスト", "\u001b[31mred\u001b[39m", "e\u0301e\u0301", "tab\tx", "x".repeat(30), "終", "ok"];
const rows = [words, words.concat(words), Array.from({ length: 26 }, (_, i) => (i % 3 ? "w" : "字").repeat(i % 7 + 1))];
for (const row of rows) {
  console.log(util.inspect(row));
  console.log(util.inspect(row, { colors: true, breakLength: 60 }));
}
console.log(util.inspect({ key: "字".repeat(40), other: "a".repeat(70) }, { compact: 3, breakLength: 80 }));
EOF2
want=$(cat <<'EOF2'
[
  'alpha',
  'βeta',
  '漢字テキスト',
  '\x1B[31mred\x1B[39m',
  'éé',
  'tab\tx',
  'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx',
  '終',
  'ok'
]
[
  [32m'alpha'[39m,
  [32m'βeta'[39m,
  [32m'漢字テキスト'[39m,
  [32m'\x1B[31mred\x1B[39m'[39m,
  [32m'éé'[39m,
  [32m'tab\tx'[39m,
  [32m'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'[39m,
  [32m'終'[39m,
  [32m'ok'[39m
]
[
  'alpha',
  'βeta',
  '漢字テキスト',
  '\x1B[31mred\x1B[39m',
  'éé',
  'tab\tx',
  'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx',
  '終',
  'ok',
  'alpha',
  'βeta',
  '漢字テキスト',
  '\x1B[31mred\x1B[39m',
  'éé',
  'tab\tx',
  'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx',
  '終',
  'ok'
]
[
  [32m'alpha'[39m,
  [32m'βeta'[39m,
  [32m'漢字テキスト'[39m,
  [32m'\x1B[31mred\x1B[39m'[39m,
  [32m'éé'[39m,
  [32m'tab\tx'[39m,
  [32m'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'[39m,
  [32m'終'[39m,
  [32m'ok'[39m,
  [32m'alpha'[39m,
  [32m'βeta'[39m,
  [32m'漢字テキスト'[39m,
  [32m'\x1B[31mred\x1B[39m'[39m,
  [32m'éé'[39m,
  [32m'tab\tx'[39m,
  [32m'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'[39m,
  [32m'終'[39m,
  [32m'ok'[39m
]
[
  '字',             'ww',
  'www',            '字字字字',
  'wwwww',          'wwwwww',
  '字字字字字字字', 'w',
  'ww',             '字字字',
  'wwww',           'wwwww',
  '字字字字字字',   'wwwwwww',
  'w',              '字字',
  'www',            'wwww',
  '字字字字字',     'wwwwww',
  'wwwwwww',        '字',
  'ww',             'www',
  '字字字字',       'wwwww'
]
[
  [32m'字'[39m,             [32m'ww'[39m,
  [32m'www'[39m,            [32m'字字字字'[39m,
  [32m'wwwww'[39m,          [32m'wwwwww'[39m,
  [32m'字字字字字字字'[39m, [32m'w'[39m,
  [32m'ww'[39m,             [32m'字字字'[39m,
  [32m'wwww'[39m,           [32m'wwwww'[39m,
  [32m'字字字字字字'[39m,   [32m'wwwwwww'[39m,
  [32m'w'[39m,              [32m'字字'[39m,
  [32m'www'[39m,            [32m'wwww'[39m,
  [32m'字字字字字'[39m,     [32m'wwwwww'[39m,
  [32m'wwwwwww'[39m,        [32m'字'[39m,
  [32m'ww'[39m,             [32m'www'[39m,
  [32m'字字字字'[39m,       [32m'wwwww'[39m
]
{
  key: '字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字',
  other: 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'
}
EOF2
)
check_run widths 0 "$want" "" widths.cjs

# inspect with showHidden lists an error's stack and message beside its own keys, as node does: not
# the positions the engine records nor the runtime's stack bookkeeping (invisible to scripts too).
cat > hidden.cjs <<'EOF2'
const util = require("util");
Error.stackTraceLimit = 0;
const show = (v) => util.inspect(v, { showHidden: true, breakLength: Infinity });
const own = (e) => Object.getOwnPropertySymbols(e).length;
const plain = new Error("boom");
const coded = new TypeError("bad"); coded.code = "E_BAD";
let thrown; try { null.x; } catch (e) { thrown = e; } thrown.message = "thrown";
const caused = new Error("outer", { cause: plain });
for (const e of [plain, coded, thrown, caused]) console.log(show(e), own(e));
const strict = function (a) { "use strict"; };
console.log(show(strict), show(() => {}));
EOF2
check_run hidden 0 $'[Error: boom] { [stack]: \'Error: boom\', [message]: \'boom\' } 0\n[TypeError: bad] { [stack]: \'TypeError: bad\', [message]: \'bad\', code: \'E_BAD\' } 0\n[TypeError: thrown] { [stack]: \'TypeError: thrown\', [message]: \'thrown\' } 0\n[Error: outer] { [stack]: \'Error: outer\', [message]: \'outer\', [cause]: [Error: boom] { [stack]: \'Error: boom\', [message]: \'boom\' } } 0\n<ref *1> [Function: strict] { [length]: 1, [name]: \'strict\', [prototype]: { [constructor]: [Circular *1] } } [Function (anonymous)] { [length]: 0, [name]: \'\' }' "" hidden.cjs

# Nesting deeper than node's stack reaches is cut short the way node cuts it, one marker in place
# of the rest, and the text stays small; a custom inspector of another realm sees no object of
# ours in its options (a null-prototype bag, stylize included).
cat > deep.cjs <<'EOF2'
const util = require("util");
const vm = require("vm");
const list = {};
let head = list;
for (let i = 0; i < 100000; i++) head = head.next = {};
const text = util.inspect(list, { depth: Infinity });
console.log(text.length < 5e6, text.split("next").length > 500, text.includes("[Object: Inspection interrupted prematurely. Maximum call stack size exceeded.]"));
const foreign = vm.runInNewContext("({ [Symbol.for('nodejs.util.inspect.custom')](depth, options) { return Object.getPrototypeOf(options) === null && typeof options.stylize; } })");
console.log(util.inspect(foreign));
EOF2
check_run deep 0 $'true true true\nfunction' "" deep.cjs

# debuglog colours its line as console colours standard error: under FORCE_COLOR (only values that
# give more than two colours) the pid and the values are styled, as node styles them.
cat > debug.cjs <<'EOF2'
const write = process.stderr.write.bind(process.stderr);
process.stderr.write = (text) => write(String(text).replace(String(process.pid), "PID"));
require("util").debuglog("tud")("this %o num=%d", { is: "a" }, 1);
EOF2
for force in true 1 3 "" false 0 foo; do
  got=$(env -u NO_COLOR NODE_DEBUG=tud FORCE_COLOR=$force "$KIV" debug.cjs 2>&1 </dev/null)
  if command -v node > /dev/null; then
    want=$(env -u NO_COLOR NODE_DEBUG=tud FORCE_COLOR=$force node debug.cjs 2>&1 </dev/null)
    [ "$got" = "$want" ] || { printf 'debuglog FORCE_COLOR=%s:\n%q\nnode:\n%q\n' "$force" "$got" "$want"; failures=$((failures + 1)); }
  fi
done
got=$(env -u NO_COLOR NODE_DEBUG=tud FORCE_COLOR=1 "$KIV" debug.cjs 2>&1 </dev/null)
[ "$got" = $'TUD \e[33mPID\e[39m: this { is: \e[32m\'a\'\e[39m } num=1' ] || { printf 'debuglog coloured:\n%q\n' "$got"; failures=$((failures + 1)); }

# util.format's %o and formatWithOptions' %o: hidden keys plain and quoted, symbols, proxies, a
# custom inspect function's options, prototype members, collections and changed defaults. The
# output is node's.
check_run format_o 0 "$(cat "$KIV_TEST_DIR/util/format_o.out")" "" "$KIV_TEST_DIR/util/format_o.cjs"

exit $((failures > 0))
