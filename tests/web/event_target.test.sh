# EventTarget, Event, AbortController and AbortSignal as scripts see them: `kiv run` on small
# fixtures, comparing the exit code and the standard output exactly. Where node differs these
# follow the Web's rules: capture listeners run first, passive listeners cannot cancel.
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

cat > list_changes.js <<'EOF'
// Changes to the list while a dispatch walks it, at every depth of nesting.
const log = [];
const say = (text) => () => log.push(text);
const cases = {
  "removed later": (t) => {
    const b = say("b");
    t.addEventListener("x", () => { log.push("a"); t.removeEventListener("x", b); });
    t.addEventListener("x", b);
  },
  "added during": (t) => {
    t.addEventListener("x", () => { log.push("a"); t.addEventListener("x", say("late")); });
  },
  "removed and added back": (t) => {
    const b = say("b");
    t.addEventListener("x", () => { t.removeEventListener("x", b); t.addEventListener("x", b); });
    t.addEventListener("x", b);
  },
  "removed after an add, inside a nested dispatch": (t) => {
    const c = say("c");
    let depth = 0;
    t.addEventListener("x", () => {
      log.push("a" + depth);
      if (depth++ === 0) {
        t.addEventListener("x", say("d"));
        t.dispatchEvent(new Event("x"));
        t.removeEventListener("x", c);
      }
    });
    t.addEventListener("x", say("b"));
    t.addEventListener("x", c);
  },
  "aborted signal removes a later one": (t) => {
    const controller = new AbortController();
    t.addEventListener("x", () => { log.push("a"); controller.abort(); });
    t.addEventListener("x", say("b"), { signal: controller.signal });
    t.addEventListener("x", say("c"));
  },
  "once and plain in order": (t) => {
    t.addEventListener("x", say("1"));
    t.addEventListener("x", say("once"), { once: true });
    t.addEventListener("x", { handleEvent() { log.push("object"); } });
    t.addEventListener("x", say("3"));
  },
  "stopImmediatePropagation of a nested event": (t) => {
    let inner = false;
    t.addEventListener("x", (e) => {
      log.push("a");
      if (!inner) { inner = true; t.dispatchEvent(new Event("x")); }
      else e.stopImmediatePropagation();
    });
    t.addEventListener("x", say("b"));
  },
  "stopImmediatePropagation before dispatch": (t) => {
    t.addEventListener("x", say("never"));
    return (e) => e.stopImmediatePropagation();
  },
  "stopImmediatePropagation from a once listener": (t) => {
    t.addEventListener("x", (e) => { log.push("a"); e.stopImmediatePropagation(); }, { once: true });
    t.addEventListener("x", say("b"));
  },
  "throwing and non-callable listeners": (t) => {
    t.addEventListener("x", () => { throw new Error("thrown"); });
    t.addEventListener("x", class {});
    t.addEventListener("x", { handleEvent: 5 });
    t.addEventListener("x", new Proxy(say("proxy"), {}));
    t.addEventListener("x", say("last"));
  },
};
// Listeners' exceptions are reported on the next tick, after the whole dispatch, as node does.
const reports = [];
process.on("uncaughtException", (error) => reports.push(error.constructor.name));
for (const [name, build] of Object.entries(cases)) {
  const target = new EventTarget();
  const before = build(target);
  for (const round of [1, 2]) {
    const event = new Event("x");
    if (before) before(event);
    const result = target.dispatchEvent(event);
    console.log(`${name} ${round}: ${log.splice(0).join(" ")} -> ${result} ${event.eventPhase} ${event.currentTarget}`);
  }
}
// A listener's rejected promise is reported as a throw is; the listeners after it still run.
const target = new EventTarget();
target.addEventListener("x", async () => { throw new Error("rejected"); });
target.addEventListener("x", () => log.push("after the async listener"));
process.on("unhandledRejection", (error) => console.log("unhandled", error.message));
target.dispatchEvent(new Event("x"));
console.log("dispatched", reports.length, log.splice(0).join());
// At exit: after a handled uncaught exception the ticks left wait for the next callback, as in
// node, so a short timer may come before the later reports.
process.on("exit", () => console.log("reported", reports.join(", ")));
EOF
check_run list_changes 0 "removed later 1: a -> true 0 null
removed later 2: a -> true 0 null
added during 1: a -> true 0 null
added during 2: a late -> true 0 null
removed and added back 1:  -> true 0 null
removed and added back 2:  -> true 0 null
removed after an add, inside a nested dispatch 1: a0 a1 b c d b -> true 0 null
removed after an add, inside a nested dispatch 2: a2 b d -> true 0 null
aborted signal removes a later one 1: a c -> true 0 null
aborted signal removes a later one 2: a c -> true 0 null
once and plain in order 1: 1 once object 3 -> true 0 null
once and plain in order 2: 1 object 3 -> true 0 null
stopImmediatePropagation of a nested event 1: a a b -> true 0 null
stopImmediatePropagation of a nested event 2: a -> true 0 null
stopImmediatePropagation before dispatch 1:  -> true 0 null
stopImmediatePropagation before dispatch 2:  -> true 0 null
stopImmediatePropagation from a once listener 1: a -> true 0 null
stopImmediatePropagation from a once listener 2: b -> true 0 null
throwing and non-callable listeners 1: proxy last -> true 0 null
throwing and non-callable listeners 2: proxy last -> true 0 null
dispatched 0 after the async listener
reported Error, TypeError, TypeError, Error, TypeError, TypeError, Error" "" list_changes.js

cat > errors.js <<'EOF'
const t = new EventTarget(), c = new AbortController();
for (const f of [() => EventTarget(), () => new AbortSignal(), () => new Event(), () => t.addEventListener("x"),
                 () => t.addEventListener("x", 5), () => t.addEventListener("x", () => {}, { signal: null }),
                 () => t.dispatchEvent({}), () => EventTarget.prototype.addEventListener.call({}, "x", () => {}),
                 () => Event.prototype.preventDefault.call({}), () => AbortSignal.prototype.throwIfAborted.call({}),
                 () => Object.getOwnPropertyDescriptor(AbortSignal.prototype, "aborted").get.call({}),
                 () => new Event("x", 5), () => AbortSignal.timeout(), () => AbortSignal.timeout(-1), () => AbortSignal.timeout(2 ** 53),
                 () => AbortSignal.any(null), () => AbortSignal.any([c.signal, 1]), () => AbortSignal.any(5)]) {
  try { f(); console.log("no error"); } catch (e) { console.log(e.name, e.code, e.message); }
}
EOF
check_run errors 0 'TypeError ERR_ILLEGAL_CONSTRUCTOR Use `new EventTarget(...)` instead of `EventTarget(...)`
TypeError ERR_ILLEGAL_CONSTRUCTOR Use `new AbortSignal(...)` instead of `AbortSignal(...)`
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError ERR_INVALID_ARG_TYPE Argument 2 ('"'"'listener'"'"') to EventTarget.addEventListener must be an object
TypeError undefined Type error
TypeError ERR_INVALID_ARG_TYPE Argument 1 ('"'"'event'"'"') to EventTarget.dispatchEvent must be an instance of Event
TypeError ERR_INVALID_THIS Can only call EventTarget.addEventListener on instances of EventTarget
TypeError ERR_INVALID_THIS Can only call Event.preventDefault on instances of Event
TypeError ERR_INVALID_THIS Can only call AbortSignal.throwIfAborted on instances of AbortSignal
TypeError undefined The AbortSignal.aborted getter can only be used on instances of AbortSignal
TypeError ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received type number (5)
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError undefined Value -1 is outside the range [0, 9007199254740991]
TypeError undefined Value 9007199254740992 is outside the range [0, 9007199254740991]
TypeError ERR_INVALID_ARG_TYPE signals can not be converted to sequence
TypeError ERR_INVALID_ARG_TYPE The "signals[1]" argument must be an instance of AbortSignal. Received type number (1)
TypeError ERR_INVALID_ARG_TYPE Value is not a sequence' "" errors.js

cat > events.js <<'EOF'
const log = [];
addEventListener("g", (e) => log.push("global:" + (e.target === globalThis)));
EventTarget.prototype.dispatchEvent.call(globalThis, new Event("g"));
EventTarget.prototype.dispatchEvent.call(undefined, new Event("g"));
const e = new Event("x", { cancelable: true });
// timeStamp: milliseconds since the time origin when the event was made, as performance.now() counts.
const before = performance.now(), stamp = new Event("t").timeStamp, after = performance.now();
console.log(e.isTrusted, Object.getOwnPropertyNames(e).join(), Reflect.deleteProperty(e, "isTrusted"), e.timeStamp > 0, before <= stamp && stamp <= after);
const c = new AbortController();
c.signal.addEventListener("abort", (ev) => log.push("abort event:" + ev.isTrusted + ":" + ev.bubbles + ":" + ev.cancelable));
c.abort();
const t = new EventTarget();
t.addEventListener("x", (ev) => {
  ev.returnValue = false; ev.cancelBubble = true; ev.initEvent("changed");
  log.push(ev.type + ":" + ev.defaultPrevented + ":" + ev.cancelBubble);
});
t.dispatchEvent(e);
e.initEvent("y", true, true);
console.log(e.type, e.bubbles, e.defaultPrevented, e.target, e.cancelBubble);
process.on("warning", (w) => console.log("warning", w.name, w.type, w.target === t, w.message));
t.addEventListener("x", null);
console.log(log.join(" "));
EOF
check_run events 0 "false isTrusted false true true
y true false null false
global:true global:true abort event:true:false:false x:true:true
warning AddEventListenerArgumentTypeWarning x true addEventListener called with null listener, which has no effect." "" events.js

# isTrusted is an own accessor of every event however it is made: the plain Event structure
# carries it from the start, others gain it when the event is made.
cat > own_is_trusted.js <<'EOF'
function F() {}
F.prototype = Event.prototype;
class X extends Event { constructor() { super("x", { bubbles: true }); this.own = 1; } }
for (const e of [new Event("a"), Reflect.construct(Event, ["b"], F), new X(), new CustomEvent("c"), Reflect.construct(Event, ["d"], X)]) {
  const d = Object.getOwnPropertyDescriptor(e, "isTrusted");
  e.added = 1;
  console.log(e.type, Object.getOwnPropertyNames(e).join(), typeof d.get, d.configurable, e.isTrusted, Reflect.deleteProperty(e, "isTrusted"), e.added, e instanceof X);
}
EOF
check_run own_is_trusted 0 "a isTrusted,added function false false false 1 false
b isTrusted,added function false false false 1 false
x isTrusted,own,added function false false false 1 true
c isTrusted,added function false false false 1 false
d isTrusted,added function false false false 1 true" "" own_is_trusted.js

# An event keeps its type as the script string it was given (resolved once): ropes, numbers,
# objects with toString, a string later used as a property name, initEvent and initCustomEvent.
cat > types.js <<'EOF'
const parts = ["ti", "ck"]; const rope = parts[0] + parts[1] + String(Math.random()).slice(0, 0);
const t = new EventTarget(); const seen = [];
t.addEventListener("tick", (e) => seen.push(e.type));
t.addEventListener("5", (e) => seen.push(typeof e.type + e.type));
t.dispatchEvent(new Event(rope)); t.dispatchEvent(new Event(5));
const e = new Event({ toString() { return "tick"; } }); t.dispatchEvent(e);
const obj = {}; obj[e.type] = 1; // atomizes the kept string
e.initEvent("5"); t.dispatchEvent(e);
const c = new CustomEvent("tick", { detail: 2 }); t.dispatchEvent(c);
c.initCustomEvent("other"); console.log(c.type);
try { new Event(Symbol()); } catch (err) { console.log(err.name); }
try { new Event({ toString() { throw new Error("no"); } }); } catch (err) { console.log(err.message); }
console.log(seen.join(), Object.keys(obj).join(), new ErrorEvent("error").type);
const ac = new AbortController(); ac.signal.addEventListener("abort", (ev) => console.log(ev.type, ev.isTrusted)); ac.abort();
EOF
check_run types 0 "other
TypeError
no
tick,string5,tick,string5,tick tick error
abort true" "" types.js

# The Event constructor: its errors, the order it converts the type and reads the init
# dictionary (any object, functions too), its own shape, subclasses and foreign new.target.
cat > constructor.js <<'EOF'
for (const f of [() => Event(), () => Event("x"), () => new Event(), () => new Event("x", 5), () => new Event("x", "s"), () => new Event(Symbol()),
  () => new Event("x", null).bubbles, () => new Event("x", () => {}).bubbles, () => new Event("x", Object.assign(() => {}, { bubbles: 1 })).bubbles,
  () => Reflect.construct(Event, []), () => new Event("x", { get bubbles() { throw new Error("getter"); } })]) {
  try { console.log("ok", f()); } catch (e) { console.log(e.name, e.code, e.message); }
}
const order = [];
new Event({ toString() { order.push("type"); return "t"; } }, { get bubbles() { order.push("b"); }, get cancelable() { order.push("c"); return 1; }, get composed() { order.push("p"); } });
console.log(order.join(), Event.length, Event.name, typeof Event.prototype, Event.prototype.constructor === Event, Object.getOwnPropertyNames(Event).sort().join());
console.log(String(Event).replace(/\s+/g, " "), Object.getOwnPropertyDescriptor(Event, "prototype").writable);
class X extends Event { constructor() { super("x", { cancelable: true }); } }
const x = new X(); console.log(x instanceof X, x.cancelable, x.type, Object.getPrototypeOf(x) === X.prototype);
const e = new Event("q", { bubbles: true, cancelable: true, composed: true }); console.log(e.bubbles, e.cancelable, e.composed);
EOF
check_run constructor 0 'TypeError ERR_ILLEGAL_CONSTRUCTOR Use `new Event(...)` instead of `Event(...)`
TypeError ERR_ILLEGAL_CONSTRUCTOR Use `new Event(...)` instead of `Event(...)`
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received type number (5)
TypeError ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received type string ('"'"'s'"'"')
TypeError undefined Cannot convert a symbol to a string
ok false
ok false
ok true
TypeError ERR_MISSING_ARGS Not enough arguments
Error undefined getter
type,b,c,p 1 Event object true AT_TARGET,BUBBLING_PHASE,CAPTURING_PHASE,NONE,length,name,prototype
function Event() { [native code] } false
true true x true
true true true' "" constructor.js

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
const nested = AbortSignal.any([any]);
nested.onabort = () => console.log("nested aborted", nested.reason);
any.addEventListener("abort", () => console.log("any aborted", any.reason));
s2.abort("second"); s1.abort("first");
console.log(AbortSignal.any([AbortSignal.abort("pre")]).reason, AbortSignal.any([]).aborted, AbortSignal.any(new Set([s1.signal])).aborted);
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
check_run abort 0 "true AbortError The operation was aborted. 20 true
thrown 42
onabort:abort:true listener:why why function
any aborted second
nested aborted second
pre false true
1 1 false true false
true true 1 1
timeout TimeoutError The operation timed out. 23
after true" "" abort.js

cat > throwing.js <<'EOF'
const t = new EventTarget();
t.addEventListener("x", () => { throw new Error("boom"); });
t.addEventListener("x", () => console.log("second ran"));
console.log(t.dispatchEvent(new Event("x")));
EOF
check_run throwing 1 "second ran
true" "boom" throwing.js

cat > dom_exception.js <<'EOF'
const a = AbortSignal.abort(), t = new AbortController();
t.abort();
console.log(a.reason instanceof DOMException, a.reason instanceof Error, String(a.reason), a.reason.code, t.signal.reason.name);
const d = new DOMException("m", "TimeoutError");
console.log(d.name, d.message, d.code, DOMException.ABORT_ERR, Object.prototype.toString.call(d), DOMException.length);
const e = new DOMException("x", { name: "DataCloneError", cause: 5 });
console.log(e.name, e.code, e.cause, new DOMException().name, new DOMException().message === "", new DOMException("", "Custom").code);
try { DOMException(); } catch (err) { console.log(err.code); }
class X extends DOMException {}
console.log(new X("q").message, new X() instanceof DOMException);
EOF
check_run dom_exception 0 "true true AbortError: The operation was aborted. 20 AbortError
TimeoutError m 23 20 [object DOMException] 0
DataCloneError 25 5 Error true 0
ERR_ILLEGAL_CONSTRUCTOR
q true" "" dom_exception.js

# The classes' constructors do not come from `prototype.constructor`, which a script may delete or
# replace before the globals are first read (each case runs in a fresh process).
for removal in \
    'delete Object.getPrototypeOf(Object.getPrototypeOf(new AbortController().signal)).constructor' \
    'delete EventTarget.prototype.constructor' \
    'delete Object.getPrototypeOf(AbortSignal.abort().reason).constructor' \
    'Event.prototype.constructor = 5'; do
    echo "$removal;" > removed_constructor.js
    echo 'console.log(typeof EventTarget, typeof Event, typeof AbortSignal, typeof AbortController, typeof DOMException, Object.getPrototypeOf(AbortSignal) === EventTarget);' >> removed_constructor.js
    check_run removed_constructor 0 "function function function function function true" "" removed_constructor.js
done

# dispatchEvent where no listener has the type is done without the natives: the target's list of
# types as it changes, the event's state before and after (the Web's rules: stop flags and trusted
# cleared, node keeps them), a dispatch under way refused.
cat > no_listener.js <<'EOF'
// Dispatch with and without listeners of the type, as the listener list changes.
const log = [];
const t = new EventTarget();
const fired = (name) => (e) => log.push(name + ":" + e.type + ":" + (e.currentTarget === t));
const row = (label, event) => log.push(label + "=" + t.dispatchEvent(event) + "," + (event.target === t) + "," + event.eventPhase + "," + event.currentTarget + "," + event.cancelBubble + "," + event.isTrusted);
row("none", new Event("a"));
const a = fired("a");
t.addEventListener("a", a);
row("other", new Event("b"));
row("same", new Event("a"));
t.removeEventListener("a", a);
row("removed", new Event("a"));
for (const type of ["__proto__", "0", "constructor", "toString", "", "hasOwnProperty", "4294967295"]) {
  const f = fired("k" + type);
  t.addEventListener(type, f);
  row("key[" + type + "]", new Event(type));
  t.removeEventListener(type, f);
  row("gone[" + type + "]", new Event(type));
}
t.addEventListener("o", fired("once"), { once: true });
row("once1", new Event("o"));
row("once2", new Event("o"));
const c = new AbortController();
t.addEventListener("s", fired("signal"), { signal: c.signal });
row("signal1", new Event("s"));
c.abort();
row("signal2", new Event("s"));
t.addEventListener("p", fired("capture"), { capture: true });
t.addEventListener("p", fired("passive"), { passive: true });
row("capture+passive", new Event("p"));
// Added and removed during a dispatch of another type.
const late = fired("late");
t.addEventListener("d", () => { t.addEventListener("e", late); log.push("added e"); });
row("d", new Event("d"));
row("e", new Event("e"));
t.addEventListener("f", () => { t.removeEventListener("e", late); log.push("removed e"); });
row("f", new Event("f"));
row("e2", new Event("e"));
// State before the dispatch: canceled stays, stop flags are cleared, trusted is cleared.
const canceled = new Event("x", { cancelable: true });
canceled.preventDefault();
canceled.stopImmediatePropagation();
row("canceled", canceled);
row("canceled-again", canceled);
let trusted;
c.signal.addEventListener("abort", (e) => { trusted = e; });
const c2 = new AbortController();
c2.signal.addEventListener("abort", (e) => { trusted = e; });
c2.abort();
log.push("native " + trusted.isTrusted);
row("native", trusted);
// An event being dispatched cannot be dispatched again, even where nothing listens.
const other = new EventTarget();
t.addEventListener("r", (e) => { try { other.dispatchEvent(e); } catch (err) { log.push(err.code); } log.push("inner " + (e.target === t) + " " + e.eventPhase); });
row("recursion", new Event("r"));
console.log(log.join("\n"));
EOF
check_run no_listener 0 'none=true,true,0,null,false,false
other=true,true,0,null,false,false
a:a:true
same=true,true,0,null,false,false
removed=true,true,0,null,false,false
k__proto__:__proto__:true
key[__proto__]=true,true,0,null,false,false
gone[__proto__]=true,true,0,null,false,false
k0:0:true
key[0]=true,true,0,null,false,false
gone[0]=true,true,0,null,false,false
kconstructor:constructor:true
key[constructor]=true,true,0,null,false,false
gone[constructor]=true,true,0,null,false,false
ktoString:toString:true
key[toString]=true,true,0,null,false,false
gone[toString]=true,true,0,null,false,false
k::true
key[]=true,true,0,null,false,false
gone[]=true,true,0,null,false,false
khasOwnProperty:hasOwnProperty:true
key[hasOwnProperty]=true,true,0,null,false,false
gone[hasOwnProperty]=true,true,0,null,false,false
k4294967295:4294967295:true
key[4294967295]=true,true,0,null,false,false
gone[4294967295]=true,true,0,null,false,false
once:o:true
once1=true,true,0,null,false,false
once2=true,true,0,null,false,false
signal:s:true
signal1=true,true,0,null,false,false
signal2=true,true,0,null,false,false
capture:p:true
passive:p:true
capture+passive=true,true,0,null,false,false
added e
d=true,true,0,null,false,false
late:e:true
e=true,true,0,null,false,false
removed e
f=true,true,0,null,false,false
e2=true,true,0,null,false,false
canceled=false,true,0,null,false,false
canceled-again=false,true,0,null,false,false
native true
native=true,true,0,null,false,false
ERR_EVENT_RECURSION
inner true 2
recursion=true,true,0,null,false,false' "" no_listener.js

# Receivers and events the script path must leave to the natives, and events whose own properties
# changed shape.
cat > dispatch_shapes.js <<'EOF'
// Receivers and events of other shapes than the plain classes.
const out = [];
const tryDispatch = (label, receiver, ...args) => {
  try { out.push(label + " " + EventTarget.prototype.dispatchEvent.call(receiver, ...args)); }
  catch (err) { out.push(label + " " + err.name + " " + err.code); }
};
const t = new EventTarget();
const e = new Event("x");
tryDispatch("plain", t, e);
tryDispatch("object", {}, e);
tryDispatch("none", t);
tryDispatch("primitive", t, 5);
tryDispatch("created", t, Object.create(e));
tryDispatch("proxy", t, new Proxy(e, {}));
tryDispatch("proxy-target", new Proxy(t, {}), e);
tryDispatch("global", globalThis, new Event("g"));
tryDispatch("undefined", undefined, new Event("g"));
globalThis.addEventListener("g", () => out.push("global heard"));
tryDispatch("global2", globalThis, new Event("g"));
class MyEvent extends Event { constructor(type) { super(type, { cancelable: true }); this.extra = 1; } }
class MyTarget extends EventTarget {}
const mine = new MyEvent("m");
const mt = new MyTarget();
tryDispatch("subclass-event", t, mine);
out.push("subclass fields " + (mine.target === t) + " " + mine.extra + " " + mine.cancelable + " " + mine.isTrusted + " " + (mine instanceof MyEvent));
tryDispatch("subclass-target", mt, new Event("m"));
mt.addEventListener("m", (ev) => { ev.preventDefault(); out.push("subclass heard " + (ev.currentTarget === mt)); });
tryDispatch("subclass-both", mt, new MyEvent("m"));
const frozen = Object.freeze(new Event("z"));
tryDispatch("frozen", t, frozen);
out.push("frozen target " + (frozen.target === t));
const ce = new CustomEvent("c", { detail: { n: 1 } });
tryDispatch("custom", t, ce);
out.push("custom " + (ce.target === t) + " " + ce.detail.n + " " + Object.getOwnPropertyNames(ce).join());
const ee = new ErrorEvent("error", { message: "m" });
tryDispatch("error-event", t, ee);
out.push("error-event " + (ee.target === t) + " " + ee.message);
// Properties added to an event (also deleted, which makes its storage a dictionary) keep its state.
const busy = new Event("b", { bubbles: true });
for (let i = 0; i < 20; i++) busy["p" + i] = i;
delete busy.p3;
Object.setPrototypeOf(busy, Event.prototype);
tryDispatch("busy", t, busy);
out.push("busy " + (busy.target === t) + " " + busy.bubbles + " " + busy.type + " " + busy.p19 + " " + Object.keys(busy).length);
console.log(out.join("\n"));
EOF
check_run dispatch_shapes 0 'plain true
object TypeError ERR_INVALID_THIS
none TypeError ERR_MISSING_ARGS
primitive TypeError ERR_INVALID_ARG_TYPE
created TypeError ERR_INVALID_ARG_TYPE
proxy TypeError ERR_INVALID_ARG_TYPE
proxy-target TypeError ERR_INVALID_THIS
global true
undefined true
global heard
global2 true
subclass-event true
subclass fields true 1 true false true
subclass-target true
subclass heard true
subclass-both false
frozen true
frozen target true
custom true
custom true 1 isTrusted
error-event true
error-event true m
busy true
busy true true b 19 20' "" dispatch_shapes.js

# The attribute getters: what they are, their receiver errors, and their values for plain and
# subclass events before, during and after a dispatch.
cat > getters.js <<'EOF'
const d = (o, k) => { const g = Object.getOwnPropertyDescriptor(Event.prototype, k); return [k, typeof g.get, g.get.name, g.get.length, g.enumerable, g.configurable, typeof g.set].join(":"); };
console.log(["type","target","currentTarget","eventPhase","cancelBubble","bubbles","cancelable","defaultPrevented","composed","timeStamp","srcElement","returnValue"].map(k => d(Event.prototype, k)).join("\n"));
for (const k of ["type","bubbles","eventPhase","target","cancelBubble","returnValue"]) {
  const g = Object.getOwnPropertyDescriptor(Event.prototype, k).get;
  for (const r of [undefined, {}, Object.create(new Event("x")), 1]) { try { g.call(r); console.log("no throw"); } catch (e) { console.log(k, e.name, e.message); } }
}
class Sub extends Event {}
const s = new Sub("s", { bubbles: true, cancelable: true, composed: true });
s.preventDefault(); s.stopPropagation();
console.log(s.type, s.bubbles, s.cancelable, s.composed, s.defaultPrevented, s.eventPhase, s.target, s.srcElement, s.returnValue, s.cancelBubble);
const e = new Event("e", { bubbles: true, composed: true });
e.cancelBubble = true;
console.log(e.type, e.bubbles, e.cancelable, e.composed, e.defaultPrevented, e.eventPhase, e.target, e.srcElement, e.returnValue, e.cancelBubble);
e.initEvent("f", false, true); e.returnValue = false;
console.log(e.type, e.bubbles, e.cancelable, e.composed, e.defaultPrevented, e.eventPhase, e.returnValue, e.cancelBubble);
const t = new EventTarget();
t.addEventListener("f", (ev) => console.log("in", ev.eventPhase, ev.target === t, ev.srcElement === t, ev.currentTarget === t));
t.dispatchEvent(e);
console.log(e.eventPhase, e.target === t, e.currentTarget);
const ce = new CustomEvent("c", { cancelable: true }); ce.preventDefault();
console.log(ce.type, ce.defaultPrevented, ce.returnValue);
EOF
check_run getters 0 'type:function:get type:0:true:true:undefined
target:function:get target:0:true:true:undefined
currentTarget:function:get currentTarget:0:true:true:undefined
eventPhase:function:get eventPhase:0:true:true:undefined
cancelBubble:function:get cancelBubble:0:true:true:function
bubbles:function:get bubbles:0:true:true:undefined
cancelable:function:get cancelable:0:true:true:undefined
defaultPrevented:function:get defaultPrevented:0:true:true:undefined
composed:function:get composed:0:true:true:undefined
timeStamp:function:get timeStamp:0:true:true:undefined
srcElement:function:get srcElement:0:true:true:undefined
returnValue:function:get returnValue:0:true:true:function
type TypeError The Event.type getter can only be used on instances of Event
type TypeError The Event.type getter can only be used on instances of Event
type TypeError The Event.type getter can only be used on instances of Event
type TypeError The Event.type getter can only be used on instances of Event
bubbles TypeError The Event.bubbles getter can only be used on instances of Event
bubbles TypeError The Event.bubbles getter can only be used on instances of Event
bubbles TypeError The Event.bubbles getter can only be used on instances of Event
bubbles TypeError The Event.bubbles getter can only be used on instances of Event
eventPhase TypeError The Event.eventPhase getter can only be used on instances of Event
eventPhase TypeError The Event.eventPhase getter can only be used on instances of Event
eventPhase TypeError The Event.eventPhase getter can only be used on instances of Event
eventPhase TypeError The Event.eventPhase getter can only be used on instances of Event
target TypeError The Event.target getter can only be used on instances of Event
target TypeError The Event.target getter can only be used on instances of Event
target TypeError The Event.target getter can only be used on instances of Event
target TypeError The Event.target getter can only be used on instances of Event
cancelBubble TypeError The Event.cancelBubble getter can only be used on instances of Event
cancelBubble TypeError The Event.cancelBubble getter can only be used on instances of Event
cancelBubble TypeError The Event.cancelBubble getter can only be used on instances of Event
cancelBubble TypeError The Event.cancelBubble getter can only be used on instances of Event
returnValue TypeError The Event.returnValue getter can only be used on instances of Event
returnValue TypeError The Event.returnValue getter can only be used on instances of Event
returnValue TypeError The Event.returnValue getter can only be used on instances of Event
returnValue TypeError The Event.returnValue getter can only be used on instances of Event
s true true true true 0 null null false true
e true false true false 0 null null true true
f false true true true 0 false false
in 2 true true true
0 true null
c true false' "" getters.js

# Events and targets of script subclasses: own fields, overridden getters, cancelation, the stop
# flags, composedPath, listener `this`, new prototypes and one class as new.target of two event
# classes, and a hot loop mixing plain and subclass events. As node, except where the Web's rules
# differ: isTrusted is an own property, the stop flags are cleared when a dispatch ends, and a
# dispatch goes by the event's type, not an overriding `type` getter.
cat > subclasses.js <<'EOF'
const out = [];
class MyEvent extends Event {
  constructor(type, value, init) { super(type, init); this.value = value; this.seen = []; }
  get label() { return this.type + ":" + this.value; }
}
class Loud extends MyEvent { get bubbles() { return "over"; } get type() { return "loud-" + super.type; } }
class Detail extends CustomEvent { constructor(type, detail) { super(type, { detail, cancelable: true }); this.own = detail * 2; } }
class MyTarget extends EventTarget {
  constructor(name) { super(); this.name = name; }
  dispatchEvent(event) { out.push("dispatch " + this.name + " " + event.type); return super.dispatchEvent(event); }
}
const t = new MyTarget("t");
function listener(e) {
  e.seen.push(this === t, e.currentTarget === t, e.target === t, e.eventPhase);
  out.push("1st " + e.label + " " + e.value + " " + e.composedPath().length + " " + (e.composedPath()[0] === t));
  if (e.value === 2) e.stopImmediatePropagation();
  if (e.cancelable) e.preventDefault();
}
t.addEventListener("m", listener);
t.addEventListener("m", function (e) { out.push("2nd " + e.value + " " + (this === t)); });
t.addEventListener("m", { handleEvent(e) { out.push("object " + e.value + " " + (this !== t)); } });
const a = new MyEvent("m", 1);
const b = new MyEvent("m", 2, { cancelable: true });
out.push("results " + t.dispatchEvent(a) + " " + t.dispatchEvent(b));
out.push("a " + a.seen.join() + " " + a.defaultPrevented + " " + a.returnValue + " " + a.eventPhase + " " + a.currentTarget + " " + (a.target === t) + " " + a.composedPath().length);
out.push("b " + b.seen.join() + " " + b.defaultPrevented + " " + b.returnValue + " " + b.cancelable + " " + b.cancelBubble);
out.push("kinds " + [a instanceof MyEvent, a instanceof Event, a instanceof Loud, Object.getPrototypeOf(a) === MyEvent.prototype, t instanceof EventTarget, t instanceof MyTarget].join());
out.push("own " + Object.keys(a).join() + " | " + Object.keys(t).join());
out.push("strings " + String(a) + " " + Object.prototype.toString.call(t) + " " + JSON.stringify(a));
const loud = new Loud("q", 3, { bubbles: true });
t.addEventListener("q", (e) => out.push("loud heard " + e.type + " " + e.bubbles + " " + (e instanceof Loud)));
t.addEventListener("loud-q", () => out.push("wrong type heard"));
out.push("loud " + t.dispatchEvent(loud) + " " + loud.type + " " + loud.bubbles + " " + Event.prototype.__lookupGetter__("bubbles").call(loud) + " " + Event.prototype.__lookupGetter__("type").call(loud));
const d = new Detail("d", 21);
t.addEventListener("d", (e) => { e.preventDefault(); out.push("detail " + e.detail + " " + e.own + " " + (e instanceof CustomEvent)); });
out.push("detail result " + t.dispatchEvent(d) + " " + d.defaultPrevented + " " + Object.keys(d).join());
// No listener of the type: the target and the cleared stop flags are set all the same.
const idle = new MyEvent("none", 4, { cancelable: true }); idle.stopPropagation(); idle.preventDefault();
out.push("idle " + t.dispatchEvent(idle) + " " + (idle.target === t) + " " + idle.cancelBubble + " " + idle.isTrusted);
try { t.dispatchEvent(idle); new MyTarget("u").dispatchEvent(a); out.push("redispatch ok " + (a.target === t)); } catch (err) { out.push("redispatch " + err.code); }
// A listener that dispatches the same event again.
t.addEventListener("r", (e) => { try { t.dispatchEvent(e); } catch (err) { out.push("recursion " + err.code); } });
t.dispatchEvent(new MyEvent("r", 5));
// Removing a listener in the middle of a dispatch, from a subclass target with no other listeners.
const u = new MyTarget("u");
const late = () => out.push("late must not run");
u.addEventListener("x", () => { u.removeEventListener("x", late); out.push("removed"); });
u.addEventListener("x", late);
u.dispatchEvent(new MyEvent("x", 6));
u.dispatchEvent(new MyEvent("x", 7));
// A new prototype for the class: later instances take it.
function Old(type) { return Reflect.construct(Event, [type], new.target); }
Old.prototype = Object.create(Event.prototype, { kind: { value: "first" } });
const o1 = new Old("o");
Old.prototype = Object.create(Event.prototype, { kind: { value: "second" } });
const o2 = new Old("o");
out.push("prototypes " + o1.kind + " " + o2.kind + " " + o1.type + " " + o2.type + " " + (o2 instanceof Event));
// One class as new.target of Event and CustomEvent in turn.
const r1 = Reflect.construct(Event, ["r1"], MyEvent), r2 = Reflect.construct(CustomEvent, ["r2", { detail: 9 }], MyEvent), r3 = Reflect.construct(Event, ["r3"], MyEvent);
out.push("shared " + r1.type + " " + r2.type + " " + r2.detail + " " + r3.type + " " + (r2 instanceof MyEvent) + " " + Object.keys(r1).length);
// Listeners that go by themselves (once, a signal) leave the subclass target without listeners.
const w = new MyTarget("w"), ac = new AbortController();
w.addEventListener("o", () => out.push("once ran"), { once: true });
w.addEventListener("s", () => out.push("signal ran"), { signal: ac.signal });
w.dispatchEvent(new MyEvent("o", 8)); w.dispatchEvent(new MyEvent("o", 9));
ac.abort(); w.dispatchEvent(new MyEvent("s", 10));
w.onfoo = () => out.push("not a handler of EventTarget"); w.dispatchEvent(new MyEvent("foo", 11));
out.push("gone " + (w.dispatchEvent(new MyEvent("o", 12, { cancelable: true }))));
// Hot: the same dispatches many times, so the optimizing compiler sees subclass and plain events.
let sum = 0;
const h = new MyTarget("h");
h.dispatchEvent = EventTarget.prototype.dispatchEvent;
h.addEventListener("h", (e) => { sum += e.value; if (e.cancelable) e.preventDefault(); });
for (let i = 0; i < 20000; i++) {
  const e = i % 3 === 0 ? new Event("h") : new MyEvent(i % 5 === 0 ? "other" : "h", 1, { cancelable: i % 2 === 0 });
  if (e.value === undefined) e.value = 2;
  const result = h.dispatchEvent(e);
  if (result !== !(e.cancelable && e.type === "h") || e.target !== h) { out.push("hot wrong at " + i); break; }
}
out.push("hot " + sum);
console.log(out.join("\n"));
EOF
check_run subclasses 0 'dispatch t m
1st m:1 1 1 true
2nd 1 true
object 1 true
dispatch t m
1st m:2 2 1 true
results true false
a true,true,true,2 false true 0 null true 0
b true,true,true,2 true false true false
kinds true,true,false,true,true,true
own isTrusted,value,seen | name
strings [object Event] [object EventTarget] {"isTrusted":false,"value":1,"seen":[true,true,true,2]}
dispatch t loud-q
loud heard loud-q over true
loud true loud-q over true q
dispatch t d
detail 21 42 true
detail result false true isTrusted,own
dispatch t none
idle false true false false
dispatch t none
dispatch u m
redispatch ok false
dispatch t r
dispatch t r
recursion ERR_EVENT_RECURSION
dispatch u x
removed
dispatch u x
removed
prototypes first second o o true
shared r1 r2 undefined r3 true 1
dispatch w o
once ran
dispatch w o
dispatch w s
dispatch w foo
dispatch w o
gone true
hot 24001' "" subclasses.js

# A bound function or a proxy as new.target: events the engine shapes itself, read natively.
cat > odd_new_target.js <<'EOF'
class MyEvent extends Event { get label() { return "mine " + this.type; } }
const t = new EventTarget(), log = [];
t.addEventListener("b", (e) => { e.preventDefault(); log.push(e.label + " " + e.cancelable + " " + (this === undefined)); });
for (const target of [MyEvent.bind(null), new Proxy(MyEvent, {})]) {
  const e = Reflect.construct(Event, ["b", { cancelable: true }], target);
  log.push(e instanceof MyEvent, e.type, t.dispatchEvent(e), e.defaultPrevented, e.target === t, t.dispatchEvent(Reflect.construct(Event, ["n"], target)));
}
console.log(log.join());
EOF
check_run odd_new_target 0 'undefined true false,false,b,false,true,true,true,mine b true false,true,b,false,true,true,true' "" odd_new_target.js

# util.inspect of events and targets, as node shows them: the constructor's name and the event's
# own state (an overriding getter is not asked), the name alone past the depth, `{}` for targets.
cat > inspect.js <<'EOF'
const util = require("util");
const show = (value, options) => { try { return util.inspect(value, options).replace(/timeStamp: [\d.]+/g, "timeStamp: N").replace(/\s+/g, " "); } catch (e) { return e.code + " " + e.message; } };
class MyEvent extends Event { constructor(type) { super(type, { cancelable: true }); this.extra = 1; } get type() { return "not shown"; } }
class Detail extends CustomEvent { constructor() { super("d", { detail: 1 }); this.own = 2; } }
class MyTarget extends EventTarget { constructor() { super(); this.name = "t"; } }
const canceled = new MyEvent("m"); canceled.preventDefault();
const renamed = new Event("r"); Object.defineProperty(renamed, "constructor", { value: { name: "Renamed" } });
const rows = [new Event("x"), canceled, new Detail(), new MessageEvent("message", { data: 1 }), renamed, new EventTarget(), new MyTarget(), new (class extends EventTarget {})(),
  Object.create(Event.prototype), Object.create(EventTarget.prototype)];
for (const value of rows) console.log(show(value));
console.log(show(new Event("x"), { depth: 0 }), "|", show({ e: new Event("x"), t: new MyTarget() }, { depth: 0 }), "|", show([[new Event("x")]], { depth: 1 }), "|", show(new EventTarget(), { depth: 0 }));
console.log(show(Event.prototype).slice(0, 14), show(EventTarget.prototype).slice(0, 20));
for (const proto of [Event.prototype, EventTarget.prototype]) {
  const d = Object.getOwnPropertyDescriptor(proto, util.inspect.custom);
  console.log(d.value.name, d.value.length, d.writable, d.enumerable, d.configurable);
}
EOF
check_run inspect 0 'Event { type: '"'"'x'"'"', defaultPrevented: false, cancelable: false, timeStamp: N }
MyEvent { type: '"'"'m'"'"', defaultPrevented: true, cancelable: true, timeStamp: N }
Detail { type: '"'"'d'"'"', defaultPrevented: false, cancelable: false, timeStamp: N }
MessageEvent { type: '"'"'message'"'"', defaultPrevented: false, cancelable: false, timeStamp: N }
Renamed { type: '"'"'r'"'"', defaultPrevented: false, cancelable: false, timeStamp: N }
EventTarget {}
MyTarget {}
 {}
ERR_INVALID_THIS Value of "this" must be of type Event
EventTarget {}
Event [Object] | { e: Event, t: MyTarget } | [ [ Event ] ] | EventTarget {}
Object [Event] Object [EventTarget]
[nodejs.util.inspect.custom] 2 true false true
[nodejs.util.inspect.custom] 2 true false true' "" inspect.js

# Past its listener limit (10 unless node:events set another) a target warns once, without node:events
# loaded; the global scope's target has no limit; a failing warning path leaves addEventListener alone.
cat > leak_warning.js <<'EOF'
const add = (t, type, n) => { for (let i = 0; i < n; i++) t.addEventListener(type, () => {}); };
add(globalThis, "g", 11);
const once = new EventTarget();
add(once, "x", 11);
add(once, "y", 12);
add(new EventTarget(), "within", 10);
process.emitWarning = () => { throw new Error("broken warning path"); };
add(new EventTarget(), "z", 11);
console.log("added");
EOF
check_run leak_warning 0 "added" "MaxListenersExceededWarning: Possible EventTarget memory leak detected. 11 x listeners added to EventTarget. MaxListeners is 10. Use events.setMaxListeners() to increase limit" leak_warning.js
warnings=$(grep -c MaxListenersExceededWarning "$work/leak_warning.err")
[ "$warnings" = 1 ] || { echo "leak_warning: $warnings warnings, want 1:"; cat "$work/leak_warning.err"; failures=$((failures + 1)); }

# The global scope's "message" listeners keep the process alive until the last one goes.
cat > keep_alive.js <<'EOF'
const f = () => {}, g = () => {};
addEventListener("message", f);
addEventListener("message", g);
addEventListener("close", () => {});
removeEventListener("message", f);
setTimeout(() => { console.log("removing last"); removeEventListener("message", g); }, 50);
const c = new AbortController();
addEventListener("message", () => {}, { signal: c.signal });
setTimeout(() => c.abort(), 20);
console.log("start");
EOF
check_timeout=10
check_run keep_alive 0 "start
removing last" "" keep_alive.js

exit $((failures > 0))
