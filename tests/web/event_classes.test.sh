# CustomEvent, ErrorEvent, DOMException stacks and printing, and the native timer of
# AbortSignal.timeout, as scripts see them: `kiv run` on small fixtures, comparing the exit code and
# the standard output exactly.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > custom_event.js <<'EOF2'
const o = { a: 1 };
const c = new CustomEvent("c", { detail: o, bubbles: true, cancelable: 1 });
console.log(c.detail === o, c.detail === c.detail, c.bubbles, c.cancelable, c.composed, c.type, c instanceof Event);
console.log(new CustomEvent("d").detail, new CustomEvent("d", { detail: undefined }).detail, new CustomEvent("d", null).detail);
c.initCustomEvent("t");
console.log(c.type, c.detail, c.bubbles);
c.initCustomEvent("u", true, true, 7);
console.log(c.type, c.detail, c.bubbles, c.cancelable);
const t = new EventTarget();
t.addEventListener("u", (e) => { e.initCustomEvent("v", false, false, 9); console.log("in", e.type, e.detail); });
t.dispatchEvent(c);
console.log(Object.getPrototypeOf(CustomEvent) === Event, CustomEvent.length, CustomEvent.prototype.initCustomEvent.length, Object.prototype.toString.call(c), CustomEvent.AT_TARGET);
const errors = [() => new CustomEvent(), () => new CustomEvent("x", 5), () => CustomEvent("x"),
  () => CustomEvent.prototype.initCustomEvent.call(new Event("x"), "t"), () => Reflect.get(CustomEvent.prototype, "detail", new Event("x"))];
for (const f of errors) { try { f(); console.log("no throw"); } catch (e) { console.log(e.name, e.code, e.message); } }
Event.prototype.preventDefault.call(new CustomEvent("x"));
class Sub extends CustomEvent { get z() { return 3; } }
const s = new Sub("s", { detail: "d" });
console.log(s.z, s.detail, s instanceof CustomEvent);
const reads = [];
new CustomEvent("r", new Proxy({}, { get(_, k) { reads.push(String(k)); } }));
console.log(reads.join(","));
EOF2
check_run custom_event 0 'true true true true false c true
null null null
t null false
u 7 true true
in u 7
true 1 1 [object CustomEvent] 2
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError ERR_INVALID_ARG_TYPE The "options" argument must be of type object.
TypeError ERR_ILLEGAL_CONSTRUCTOR Use `new CustomEvent(...)` instead of `CustomEvent(...)`
TypeError ERR_INVALID_THIS Can only call CustomEvent.initCustomEvent on instances of CustomEvent
TypeError undefined The CustomEvent.detail getter can only be used on instances of CustomEvent
3 d true
bubbles,cancelable,composed,detail' "" custom_event.js

cat > error_event.js <<'EOF2'
const e0 = new ErrorEvent("error");
console.log(JSON.stringify([e0.message, e0.filename, e0.lineno, e0.colno, e0.error]), e0 instanceof Event, ErrorEvent.AT_TARGET);
const obj = {};
const e1 = new ErrorEvent("e", { error: obj, lineno: -1, colno: 2.9, message: "m\ud800", filename: "f\ud800x" });
console.log(e1.error === obj, e1.error === e1.error, e1.lineno, e1.colno, e1.message === "m\ud800", e1.filename === "f\ufffdx");
console.log(new ErrorEvent("e", { error: undefined }).error, new ErrorEvent("e", { error: 0 }).error, new ErrorEvent("e", { lineno: NaN }).lineno);
const reads = [];
new ErrorEvent("r", new Proxy({}, { get(_, k) { reads.push(String(k)); } }));
console.log(reads.join(","));
console.log(Object.getPrototypeOf(ErrorEvent) === Event, ErrorEvent.length, Object.prototype.toString.call(e0));
const errors = [() => new ErrorEvent(), () => new ErrorEvent("x", 5), () => ErrorEvent("x"),
  () => Reflect.get(ErrorEvent.prototype, "message", new Event("x"))];
for (const f of errors) { try { f(); console.log("no throw"); } catch (e) { console.log(e.name, e.code, e.message); } }
try { new ErrorEvent("x", { get colno() { throw new Error("getter"); }, get message() { console.log("not read"); } }); } catch (e) { console.log(e.message); }
EOF2
check_run error_event 0 '["","",0,0,null] true 2
true true 4294967295 2 true true
null 0 0
bubbles,cancelable,composed,colno,error,filename,lineno,message
true 1 [object ErrorEvent]
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError undefined Type error
TypeError ERR_ILLEGAL_CONSTRUCTOR Use `new ErrorEvent(...)` instead of `ErrorEvent(...)`
TypeError undefined The ErrorEvent.message getter can only be used on instances of ErrorEvent
getter' "" error_event.js

# A DOMException has an own, non-enumerable `stack` ("Name: message" and the frames where it was
# made), reasons made by native code too; console.log prints it as errors print, under the header
# "DOMException [<name>]".
cat > dom_exception_stack.js <<'EOF2'
function make() { return new DOMException("msg", "AbortError"); }
const e = make();
const lines = e.stack.split("\n");
const d = Object.getOwnPropertyDescriptor(e, "stack");
console.log(Object.getOwnPropertyNames(e).includes("stack"), Object.keys(e).length, lines[0], /^    at make \(.*dom_exception_stack\.js:1:/.test(lines[1]), d.writable, d.enumerable, d.configurable);
console.log(AbortSignal.abort().reason.stack.split("\n")[0], new DOMException("plain").stack.split("\n")[0]);
Error.stackTraceLimit = 0;
console.log(JSON.stringify(new DOMException("m", "DataError").stack));
Error.stackTraceLimit = 10;
Error.prepareStackTrace = (err, frames) => "prepared " + err.name + " " + frames.length;
console.log(make().stack);
Error.prepareStackTrace = undefined;
console.log(make());
EOF2
check_run dom_exception_stack 0 "true 0 AbortError: msg true true false true
AbortError: The operation was aborted. Error: plain
\"DataError: m\"
prepared AbortError 2
DOMException [AbortError]: msg
      at make ($work/dom_exception_stack.js:1:26)
      at $work/dom_exception_stack.js:13:13" "" dom_exception_stack.js

# An uncaught one prints under the same header, with the frames of its own stack.
cat > dom_exception_uncaught.js <<'EOF2'
function thrower() { throw new DOMException("from a function", "DataCloneError"); }
thrower();
EOF2
check_run dom_exception_uncaught 1 "" "DOMException [DataCloneError]: from a function" dom_exception_uncaught.js
if ! grep -qF "      at thrower ($work/dom_exception_uncaught.js:1:28)" "$work/dom_exception_uncaught.err"; then
  echo "dom_exception_uncaught: the frame of thrower is missing"; cat "$work/dom_exception_uncaught.err"
  failures=$((failures + 1))
fi

# The native timer of AbortSignal.timeout: it fires in deadline order among script timers, holds
# its signal until then, never keeps the process alive on its own, and an exception of an "abort"
# listener is reported as uncaught (exit code 1) as one of a script timer's callback is. The
# deadlines lie 40 ms apart: each is taken when its line runs, and under load the lines between
# two of them can take several milliseconds.
cat > abort_timeout.js <<'EOF2'
const log = [];
setTimeout(() => log.push("t50"), 50);
const s = AbortSignal.timeout(130);
s.addEventListener("abort", () => log.push("abort:" + s.reason.name + ":" + s.reason.code));
setTimeout(() => log.push("t170"), 170);
const dep = AbortSignal.any([AbortSignal.timeout(10)]);
dep.onabort = () => log.push("any:" + dep.reason.message);
AbortSignal.timeout(0).onabort = () => log.push("zero");
AbortSignal.timeout(90).onabort = function () { log.push("unreachable:" + this.aborted); };
setTimeout(() => console.log(log.join(" ")), 210);
AbortSignal.timeout(1e9);
EOF2
check_run abort_timeout 0 "zero any:The operation timed out. t50 unreachable:true abort:TimeoutError:23 t170" "" abort_timeout.js

# The listener's error is reported after the dispatch, as node's is; nothing handles it, so the run
# ends there: the later timer never fires, the 'exit' listeners run.
cat > abort_timeout_throws.js <<'EOF2'
process.on("exit", (code) => console.log("exit", code));
AbortSignal.timeout(1).onabort = () => { throw new Error("from the abort listener"); };
setTimeout(() => console.log("later timers do not run"), 100);
EOF2
check_run abort_timeout_throws 1 "exit 1" "from the abort listener" abort_timeout_throws.js

# A worker's global scope is an EventTarget: messages arrive as trusted events (their `data` the
# message) through addEventListener with its options and through `onmessage`.
cat > scope_worker.js <<'EOF2'
addEventListener("message", (e) => {
  postMessage([e.type, e.isTrusted, e instanceof Event, e.data, e.target === globalThis, typeof onmessage].join(" "));
}, { once: true });
onmessage = (e) => { postMessage("onmessage " + e.data); if (e.data === 2) onmessage = null; };
EOF2
cat > scope_main.js <<'EOF2'
const w = new Worker("./scope_worker.js");
const got = [];
w.onmessage = (e) => { got.push(e.data); if (got.length === 3) { console.log(got.join("\n")); w.terminate(); } };
w.postMessage(1);
w.postMessage(2);
EOF2
check_run worker_scope 0 "message true true 1 true function
onmessage 1
onmessage 2" "" scope_main.js

exit $((failures > 0))
