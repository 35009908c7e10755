# EventTarget, Event, AbortController and AbortSignal as scripts see them: `kiv run` on small
# fixtures, comparing the exit code and the standard output exactly (the outputs match node's,
# except that capture listeners run before the others and passive listeners cannot cancel).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > listeners.js <<'EOF'
const t = new EventTarget();
const log = [];
const f = (e) => log.push("f:" + e.type + ":" + (e.target === t) + ":" + e.eventPhase);
t.addEventListener("x", f);
t.addEventListener("x", f);
t.addEventListener("x", { handleEvent(e) { log.push("obj:" + (this !== t)); } });
t.addEventListener("x", () => log.push("once"), { once: true });
t.addEventListener("x", (e) => { e.preventDefault(); log.push("passive:" + e.defaultPrevented); }, { passive: true });
console.log(t.dispatchEvent(new Event("x", { cancelable: true })), t.dispatchEvent(new Event("x")));
t.removeEventListener("x", f);
const e = new Event("y", { cancelable: true });
t.addEventListener("y", (ev) => { ev.preventDefault(); ev.stopImmediatePropagation(); log.push("y1"); });
t.addEventListener("y", () => log.push("y2"));
console.log(t.dispatchEvent(e), e.defaultPrevented, e.eventPhase, e.currentTarget, e.target === t);
console.log(log.join(" "));
class MyTarget extends EventTarget { get x() { return 1; } }
const m = new MyTarget();
console.log(m.x, m instanceof EventTarget, Object.prototype.toString.call(t), String(new Event("a")), Event.AT_TARGET);
EOF
check_run listeners 0 "true true
false true 0 null true
f:x:true:2 obj:true once passive:false f:x:true:2 obj:true passive:false y1
1 true [object EventTarget] [object Event] 2" "" listeners.js

cat > order.js <<'EOF'
const t = new EventTarget(); const log = [];
t.addEventListener("x", () => log.push("bubble"));
t.addEventListener("x", () => log.push("capture"), { capture: true });
t.addEventListener("x", () => { log.push("capture2"); t.addEventListener("x", () => log.push("late")); }, true);
t.dispatchEvent(new Event("x"));
const e = new Event("r");
t.addEventListener("r", () => { try { t.dispatchEvent(e); } catch (err) { log.push(err.code + ":" + err.message); } });
t.dispatchEvent(e);
t.addEventListener("o", function () { log.push("once"); t.dispatchEvent(new Event("o")); }, { once: true });
t.dispatchEvent(new Event("o"));
let p; t.addEventListener("p", (ev) => { p = ev.composedPath().length; });
const pe = new Event("p"); t.dispatchEvent(pe);
console.log(log.join(" "));
console.log(p, pe.composedPath().length, pe.eventPhase, pe.currentTarget, pe.target === t);
EOF
check_run order 0 "capture capture2 bubble late ERR_EVENT_RECURSION:The event \"r\" is already being dispatched once
1 0 0 null true" "" order.js

cat > errors.js <<'EOF'
const t = new EventTarget();
for (const f of [() => EventTarget(), () => t.dispatchEvent({}), () => new Event(), () => t.addEventListener("x"),
                 () => t.addEventListener("x", 5), () => t.addEventListener("x", () => {}, { signal: {} }),
                 () => EventTarget.prototype.addEventListener.call({}, "x", () => {}), () => new AbortSignal(),
                 () => AbortSignal.any(5), () => AbortSignal.any([1]), () => AbortSignal.timeout("1"),
                 () => AbortSignal.timeout(-1), () => AbortSignal.timeout(1.5)]) {
  try { f(); console.log("no error"); } catch (e) { console.log(e.name, e.code); }
}
EOF
check_run errors 0 "TypeError ERR_ILLEGAL_CONSTRUCTOR
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_MISSING_ARGS
TypeError ERR_MISSING_ARGS
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_THIS
TypeError ERR_ILLEGAL_CONSTRUCTOR
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
RangeError ERR_OUT_OF_RANGE
RangeError ERR_OUT_OF_RANGE" "" errors.js

cat > abort.js <<'EOF'
const log = [];
const a = AbortSignal.abort();
console.log(a.aborted, a.reason.name, a.reason.message, a.reason.code, a.reason instanceof Error);
try { AbortSignal.abort(42).throwIfAborted(); } catch (e) { console.log("thrown", e); }
new AbortController().signal.throwIfAborted();
const c = new AbortController();
c.signal.onabort = (e) => log.push("onabort:" + e.type + ":" + (e.target === c.signal));
c.signal.addEventListener("abort", () => log.push("listener:" + c.signal.reason));
c.abort("why"); c.abort("again");
console.log(log.join(" "), c.signal.reason, typeof c.signal.onabort);
const s1 = new AbortController(), s2 = new AbortController();
const any = AbortSignal.any([s1.signal, s2.signal]);
any.addEventListener("abort", () => console.log("any aborted", any.reason));
s2.abort("second"); s1.abort("first");
console.log(AbortSignal.any([AbortSignal.abort("pre")]).reason, AbortSignal.any([]).aborted);
const d = new AbortController(), et = new EventTarget(), hits = [];
et.addEventListener("q", () => hits.push(1), { signal: d.signal });
et.dispatchEvent(new Event("q")); d.abort(); et.dispatchEvent(new Event("q"));
et.addEventListener("q", () => hits.push(2), { signal: d.signal });
et.dispatchEvent(new Event("q"));
class C extends AbortController { get x() { return 1 } }
const cc = new C();
console.log(hits.length, cc.x, cc.signal.aborted, cc.signal === cc.signal, new AbortController().signal === new AbortController().signal);
console.log(Object.getPrototypeOf(AbortSignal) === EventTarget, c.signal instanceof EventTarget, AbortSignal.timeout.length, AbortSignal.any.length);
const t = AbortSignal.timeout(10);
t.onabort = () => console.log("timeout", t.reason.name, t.reason.message, t.reason.code);
setTimeout(() => console.log("after", t.aborted), 60);
AbortSignal.timeout(100000); // does not keep the process running
EOF
check_run abort 0 "true AbortError This operation was aborted 20 true
thrown 42
onabort:abort:true listener:why why function
any aborted second
pre false
1 1 false true false
true true 1 1
timeout TimeoutError The operation was aborted due to timeout 23
after true" "" abort.js

cat > throwing.js <<'EOF'
const t = new EventTarget();
t.addEventListener("x", () => { throw new Error("boom"); });
t.addEventListener("x", () => console.log("second ran"));
console.log(t.dispatchEvent(new Event("x")));
EOF
check_run throwing 1 "second ran
true" "boom" throwing.js

exit $((failures > 0))
