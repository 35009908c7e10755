# console.* through `kiv run`: the stream each method writes to, the exact text, and the lines that
# match node's output for the same script where the two agree.
source "$KIV_TEST_DIR/../cli/check_lib.sh"

# Standard output and standard error kept apart: "<stdout>|<stderr>".
run_split() {
  local out err
  out=$("$KIV" run "$1" 2>stderr.txt </dev/null)
  err=$(cat stderr.txt)
  printf '%s|%s' "$out" "$err"
}

expect_split() {
  local script=$1 want=$2 got
  printf '%s\n' "$script" >case.js
  got=$(run_split case.js)
  if [ "$got" != "$want" ]; then
    printf 'script: %s\n--- got:\n%s\n--- wanted:\n%s\n' "$script" "$got" "$want"
    failures=$((failures + 1))
  fi
}

expect_split "console.log('hello', 1 + 2, { a: [1, 2] })" "hello 3 {
  a: [ 1, 2 ],
}|"
expect_split "console.error('bad', 1); console.warn('careful')" "|bad 1
careful"
expect_split "console.info('i'); console.debug('d')" "i
d|"
expect_split "console.log('%s has %d items (%i%%)', 'cart', 3.7, 50, '!')" "cart has 3 items (50%) !|"
# Once the arguments are used up the rest of the text is written as it stands.
expect_split "console.log('%d%%', 50)" "50%%|"
expect_split "console.log()" "|"
expect_split "console.group('outer'); console.log('inside'); console.groupEnd(); console.log('after')" "outer
  inside
after|"
expect_split "console.assert(1 === 2)" "|Assertion failed"
expect_split "console.count(); console.count('x'); console.count()" "default: 1
x: 1
default: 2|"
# Streams assigned to the global console's _stdout and _stderr take its messages whole, one write
# each (count included), and their failures stay theirs; as node prints it.
expect_split "const { Writable } = require('stream');
const got = [];
const sink = (name) => new Writable({ write(chunk, encoding, done) { got.push(name + ':' + JSON.stringify(String(chunk))); done(); } });
console.log(console._stdout === process.stdout, console._stderr === process.stderr);
console._stdout = sink('out');
console._stderr = sink('err');
console.log('a', 2);
console.error('e');
console.count('c');
console._stdout = new Writable({ write() { throw new Error('lost'); } });
console.log('dropped');
console._stdout = process.stdout;
console._stderr = process.stderr;
console.log(got.join(' '));
console.error('back')" 'true true
out:"a 2\n" err:"e\n" out:"c: 1\n"|back'
# A write that script code puts on process.stdout or process.stderr (by assignment or by
# defineProperty) takes the console's messages of that stream, one call each, until the stream's own
# write is back; a replacement that forwards keeps the order, and its failures stay its own. As node.
expect_split "const own = process.stdout.write, ownErr = process.stderr.write;
const got = [];
console.log('before');
process.stdout.write = function (chunk) { got.push('out:' + JSON.stringify(chunk)); return own.call(this, '>' + chunk); };
Object.defineProperty(process.stderr, 'write', { configurable: true, writable: true, value: (chunk) => { got.push('err:' + JSON.stringify(chunk)); return true; } });
console.log('a', 2);
process.stdout.write('direct\\n');
console.info('i');
console.error('e');
console.count('c');
console.group('g'); console.log('in'); console.groupEnd();
process.stdout.write = () => { throw new Error('lost'); };
console.log('dropped');
process.stdout.write = own;
process.stderr.write = ownErr;
console.log(got.join(' '));
console.error('back')" 'before
>a 2
>direct
>i
>c: 1
>g
>  in
out:"a 2\n" out:"direct\n" out:"i\n" err:"e\n" out:"c: 1\n" out:"g\n" out:"  in\n"|back'
expect_split "console.dir({ a: { b: { c: { d: 1 } } } }, { depth: 0 })" "{
  a: [Object ...],
}|"
expect_split "console.log([1, , 3], new Map([['k', 1]]), new Set([2]))" "[ 1, empty item, 3 ] Map(1) {
  \"k\": 1,
} Set(1) {
  2,
}|"
expect_split "console.log(-0, 10n, Symbol('s'), null, undefined, true)" "-0 10n Symbol(s) null undefined true|"
# Non-empty objects, maps and sets open one property per line and end it with a comma; an array
# whose first element is a container goes on lines of its own.
expect_split "console.log({ a: 1, b: [1, 2, 3], c: { d: { e: null } } })" "{
  a: 1,
  b: [ 1, 2, 3 ],
  c: {
    d: {
      e: null,
    },
  },
}|"
expect_split "console.log([[1, 2], [3]], [-0, 0.1 + 0.2, 1e21])" "[
  [ 1, 2 ], [ 3 ]
] [ -0, 0.30000000000000004, 1e+21 ]|"
expect_split "console.log(Object.create(null), new (class Foo { constructor() { this.v = 1 } })())" "[Object: null prototype] {} Foo {
  v: 1,
}|"
# A module's namespace is named as node names it.
expect_split "require('fs').writeFileSync('ns_case.mjs', 'export const a = 1;'); require('fs').writeFileSync('ns_empty.mjs', '');
Promise.all([import('./ns_case.mjs'), import('./ns_empty.mjs')]).then(([ns, empty]) => console.log(ns, [empty]))" "[Module: null prototype] {
  a: 1,
} [
  [Module: null prototype] {}
]|"
# Own properties of every name, and of functions and classes, follow what holds them.
expect_split "console.log({ length: 5 }, { constructor: 1 }, Object.assign(function f() {}, { a: 1 }), class Q { static s = 1 })" "{
  length: 5,
} {
  constructor: 1,
} [Function: f] {
  a: 1,
} [class Q] {
  s: 1,
}|"
# A long array shows its first hundred elements and the count of the rest.
echo 'console.log(Array.from({ length: 1e6 }, (_, i) => i))' >long.js
got=$("$KIV" run long.js 2>&1)
if [ "$(printf '%s\n' "$got" | head -2)" != "$(printf '[\n  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,')" ] ||
  [ "$(printf '%s\n' "$got" | tail -3)" != "$(printf '  83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99,\n  ... 999900 more items\n]')" ]; then
  printf 'long array: got\n%s\n' "$got"
  failures=$((failures + 1))
fi
echo 'console.log(typeof setTimeout)' >probe.js
if [ "$("$KIV" run probe.js 2>/dev/null)" = function ]; then
  expect_split "const t = setTimeout(() => {}, 10); console.log(t); clearTimeout(t)" "Timeout (#1)|"
  expect_split "const t = setInterval(() => {}, 10); console.log(t); clearInterval(t)" "Timeout (#1, repeats)|"
else
  echo "skip: the timer globals are not installed"
fi

# Lines where the formatter and node agree (no strings inside containers: node quotes them with ',
# and no non-empty objects: node keeps short ones on one line without a trailing comma).
if command -v node >/dev/null; then
  cat >same.js <<'SCRIPT'
console.log([1, 2, 3], [-0, 0.1 + 0.2, 1e21]);
console.log(new Map([[1, { x: 1 }]]).size, new Set().size);
console.log(function foo() {}, class A {}, Symbol.iterator);
console.log(Object.create(null), new (class Foo {})());
console.log('%i %f %j', -3.5, 1.25, { k: [1] });
console.log(new Uint8Array(0), [], {});
console.log('id', '%d', 1n, '%s');
console.log('%d %i %f', 1n, -5n, 1n);
console.log(Object(Symbol('a')), Object(5n), [Object(2n)]);
class A extends Array {}
console.log(A.from([1, 2]), new A(), Object.setPrototypeOf([1, 2], null));
class S extends Set {}
console.log(new S());
SCRIPT
  want=$(node same.js 2>&1)
  got=$("$KIV" run same.js 2>&1)
  if [ "$got" != "$want" ]; then
    printf 'same as node: got\n%s\n--- node:\n%s\n' "$got" "$want"
    failures=$((failures + 1))
  fi
fi

exit $((failures > 0))
