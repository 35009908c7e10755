# error.stack beside node's for the same small programs. Each case prints the first frames of a
# stack with the working directory cut off; the wanted text is node's, apart from the differences
# this runtime keeps on purpose (noted at each case):
# - a frame at column 1 ends in "file:line" (no ":1");
# - a frame shows the function's own name ("bar", not node's "Foo.bar"; "g", not "get g [as g]"),
#   and an unnamed function (an eval's code too) "<anonymous>", where node prints the bare location;
# - errors the engine throws keep the engine's messages;
# - script and CommonJS top-level code shows the bare location (node: "Object.<anonymous>").
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

# The first lines of a stack, paths relative to the working directory; added after each program
# (a declaration: the program's lines keep their numbers).
show='function show(e, lines = 3) { console.log(e.stack.split("\n").slice(0, lines).join("\n").replaceAll(process.cwd() + "/", "")) }'

# case name | program | wanted output
cases=(
# An async function throwing before its first await shows once (the engine runs it as an outer
# function and a body); likewise an async arrow, whose name is its binding's.
"async_sync_throw|async function s() { throw new Error(\"x\") }
async function c() { await s() }
c().catch(e => show(e))|Error: x
    at s (async_sync_throw.js:1:28)
    at c (async_sync_throw.js:2:28)"
"async_arrow|const s = async () => { throw new Error(\"x\") }
async function c() { await s() }
c().catch(e => show(e))|Error: x
    at s (async_arrow.js:1:31)
    at c (async_arrow.js:2:28)"
# Async methods: node prints "K.m" and "Object.om".
"async_method|class K { async m() { throw new Error(\"x\") } }
const o = { async om() { throw new Error(\"z\") } }
async function c() { await new K().m() }
c().catch(e => show(e))
o.om().catch(e => show(e, 2))|Error: z
    at om (async_method.js:2:32)
Error: x
    at m (async_method.js:1:29)
    at c (async_method.js:3:36)"
# A default parameter that throws: the function is on the stack once, at the parameter.
"async_parameter|function bad() { throw new Error(\"p\") }
async function s(a = bad()) { return a }
s().catch(e => show(e))|Error: p
    at bad (async_parameter.js:1:24)
    at s (async_parameter.js:2:22)"
# A \`new\` expression is placed at \`new\`, in the callee and in the caller.
"new_place|function c() { throw new Error(\"boom\") }
try { c() } catch (e) { show(e, 2) }
const a = { b: { C: class { constructor() { throw new Error(\"abc\") } } } }
try { new a.b.C() } catch (e) { show(e) }
function X(t) { if (t) throw new Error(\"X\") }
function make() { return new X(1) }
try { make() } catch (e) { show(e) }|Error: boom
    at c (new_place.js:1:22)
Error: abc
    at new C (new_place.js:3:51)
    at new_place.js:4:7
Error: X
    at new X (new_place.js:5:30)
    at make (new_place.js:6:26)"
# Calls: plain, through members, over lines; a tagged template (node places that call at the
# template, 7:17; here the position maps back to the tag).
"calls|function f() { throw new Error(\"f\") }
const a = { b: { f } }
function g() { a.b.f() }
function h() { a
  .b
  .f() }
function t() { f\`x\` }
try { g() } catch (e) { show(e) }
try { h() } catch (e) { show(e) }
try { t() } catch (e) { show(e) }|Error: f
    at f (calls.js:1:22)
    at g (calls.js:3:20)
Error: f
    at f (calls.js:1:22)
    at h (calls.js:6:4)
Error: f
    at f (calls.js:1:22)
    at t (calls.js:7:16)"
# A constructor call through super(...), and a derived class without a constructor of its own,
# shown at its class (node: "at new D").
"super_call|class A { constructor() { throw new Error(\"A\") } }
class B extends A { constructor() { super() } }
try { new B() } catch (e) { show(e) }
class D extends A { }
try { new D() } catch (e) { show(e) }|Error: A
    at new A (super_call.js:1:33)
    at new B (super_call.js:2:37)
Error: A
    at new A (super_call.js:1:33)
    at new D (super_call.js:4:1)"
# A getter's caller is placed at the property's name, as is an error of the access itself; an
# accessor's frame has its `name` ("get g"), as in node.
"getters|const o = { get g() { throw new Error(\"g\") } }
class C { static get q() { throw new Error(\"q\") } }
function read(x) { return x.a.b }
try { o.g } catch (e) { show(e) }
try { C.q } catch (e) { show(e) }
try { read({}) } catch (e) { show(e, 2) }|Error: g
    at get g (getters.js:1:29)
    at getters.js:4:9
Error: q
    at get q (getters.js:2:34)
    at getters.js:5:9
TypeError: undefined is not an object (evaluating 'x.a.b')
    at read (getters.js:3:31)"
# Code that is not transpiled (an eval naming its source) has the same places: a call at the
# name called, also through members and over lines, an access at the property's name. Node names
# the eval's own frame "eval"; here it is "<anonymous>".
"untranspiled|eval(\"function f() { throw new Error('f') }\\nconst a = { b: { f } }\\n\" +
  \"try { f() } catch (e) { show(e) }\\ntry { a.b.f() } catch (e) { show(e) }\\ntry { a\\n  .b\\n  .f() } catch (e) { show(e) }\\n\" +
  \"try { null.x } catch (e) { show(e, 2) }\\n//# sourceURL=evaluated.js\")|Error: f
    at f (evaluated.js:1:22)
    at <anonymous> (evaluated.js:3:7)
Error: f
    at f (evaluated.js:1:22)
    at <anonymous> (evaluated.js:4:11)
Error: f
    at f (evaluated.js:1:22)
    at <anonymous> (evaluated.js:7:4)
TypeError: null is not an object (evaluating 'null.x')
    at <anonymous> (evaluated.js:8:12)"
"untranspiled_spaced|eval(\"function f() { throw new Error('f') }\\ntry { f () } catch (e) { show(e) }\\n\" +
  \"try { f/* c */() } catch (e) { show(e) }\\nfunction t() { f\\\`x\\\` }\\ntry { t() } catch (e) { show(e) }\\n//# sourceURL=spaced.js\")|Error: f
    at f (spaced.js:1:22)
    at <anonymous> (spaced.js:2:7)
Error: f
    at f (spaced.js:1:22)
    at <anonymous> (spaced.js:3:7)
Error: f
    at f (spaced.js:1:22)
    at t (spaced.js:4:17)"
# A setter's caller is placed at the assignment's operator.
"untranspiled_setter|eval(\"const o = { set s(v) { throw new Error('s') }, get s() { return 1 } }\\n\" +
  \"try { o.s = 1 } catch (e) { show(e) }\\ntry { o.s++ } catch (e) { show(e) }\\n//# sourceURL=setter.js\")|Error: s
    at set s (setter.js:1:30)
    at <anonymous> (setter.js:2:11)
Error: s
    at set s (setter.js:1:30)
    at <anonymous> (setter.js:3:10)"
# Call sites see the async function once too, with node's positions.
"call_sites|Error.prepareStackTrace = (e, sites) => sites.slice(0, 2).map(s => [s.getFunctionName(), s.getLineNumber(), s.getColumnNumber()].join(\":\")).join(\" \")
async function s() { throw new Error(\"x\") }
async function c() { await s() }
c().catch(e => console.log(e.stack))|s:2:28 c:3:28"
"call_sites_arrow|Error.prepareStackTrace = (e, sites) => sites.slice(0, 2).map(s => [s.getFunctionName(), s.getLineNumber(), s.getColumnNumber()].join(\":\")).join(\" \")
const s = async () => { throw new Error(\"x\") }
async function c() { await s() }
c().catch(e => console.log(e.stack))|s:2:31 c:3:28"
# An error made in an async function resumed after an await: the async functions awaiting it
# follow as "at async" frames, also through a plain helper it calls.
"after_await|async function c() { await null; throw new Error(\"late\") }
async function b() { await c() }
async function a() { await b() }
a().catch(e => show(e, 4))|Error: late
    at c (after_await.js:1:40)
    at async b (after_await.js:2:22)
    at async a (after_await.js:3:22)"
# Built-in constructors made from text (node:stream's, node:events') show as built-in frames, not
# as places in the program's own file; the program's frame is the first with a place.
"builtin_constructor|const { Readable } = require(\"stream\")
try { new Readable({ highWaterMark: 1.5 }) } catch (e) { console.log(e.stack.split(\"\\n\").filter(l => l.includes(\".js\")).join(\"\\n\").replaceAll(process.cwd() + \"/\", \"\")) }
Error.prepareStackTrace = (e, sites) => sites.filter(s => s.getFunctionName() === \"Readable\").map(s => [s.getFileName(), s.getLineNumber()].join(\":\")).join(\" \")
try { new Readable({ highWaterMark: 1.5 }) } catch (e) { console.log(e.stack) }|    at builtin_constructor.js:2:7
:"
"resumed_helper|function three() { throw new Error(\"deep\") }
async function two() { await new Promise(r => setTimeout(r, 1)); three() }
async function one() { await null; await two() }
one().catch(e => show(e, 4))|Error: deep
    at three (resumed_helper.js:1:26)
    at two (resumed_helper.js:2:66)
    at async one (resumed_helper.js:3:36)"
)

for entry in "${cases[@]}"; do
  name=${entry%%|*}
  rest=${entry#*|}
  program=${rest%%|*}
  want=${rest#*|}
  printf '%s\n%s\n' "$program" "$show" > "$name.js"
  check_run "$name" 0 "$want" "" "$name.js"
done

# The error output of an uncaught rejection shows the async arrow function once, by its binding's name.
cat > uncaught.js <<'EOF'
const s = async () => { throw new Error("x") }
async function c() { await s() }
c()
EOF
check_run uncaught 1 "" "error: x" uncaught.js
frames=$(grep "^      at " "$work/uncaught.err")
want="      at s ($work/uncaught.js:1:31)
      at c ($work/uncaught.js:2:28)
      at $work/uncaught.js:3:1"
if [ "$frames" != "$want" ]; then
  printf 'uncaught: frames\n%s\n--- wanted:\n%s\n' "$frames" "$want"
  failures=$((failures + 1))
fi

exit $((failures > 0))
