# The script faces of three native classes: Timeout (what setTimeout returns), ResolveMessage (a
# failed resolution) and node:module's SourceMap. Their constructors, prototype rows and symbol
# members, the answers to a foreign receiver, and the values their getters keep.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > timeout.js <<'EOF'
const t = setTimeout(() => {}, 100000);
const proto = Object.getPrototypeOf(t);
const Timeout = t.constructor;
console.log(Timeout.name, Timeout.length, proto.constructor === Timeout, Timeout.prototype === proto, Object.prototype.toString.call(t));
const thrown = (f) => { try { f(); return "no error"; } catch (e) { return `${e.constructor.name} ${e.code ?? "-"} ${e.message}`; } };
console.log(thrown(() => new Timeout()));
console.log(thrown(() => { class Sub extends Timeout {} new Sub(); }));
console.log(thrown(() => Timeout()));
console.log(Object.keys(proto).join());
// Methods on another receiver do nothing and return undefined; they never throw.
for (const name of ["close", "hasRef", "ref", "refresh", "unref"])
  console.log(name, proto[name].length, proto[name].call({}), proto[name].call(undefined), proto[name].call(1));
for (const symbol of [Symbol.dispose, Symbol.toPrimitive]) {
  const { value, writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(proto, symbol);
  console.log(value.name, value.length, writable, enumerable, configurable, value.call({}));
}
// Accessors test their receiver: the getters through the engine, the setters themselves.
console.log(thrown(() => proto._idleTimeout));
console.log(thrown(() => Object.getOwnPropertyDescriptor(proto, "_onTimeout").set.call({}, 1)));
console.log(t.close() === t, t._destroyed, t.hasRef(), t[Symbol.dispose]());

// Two timers due in the same millisecond: the refreshed one fires after the other.
const order = [];
const first = setTimeout(() => order.push("first"), 5);
setTimeout(() => order.push("second"), 5);
first.refresh();
// A refresh with no delay left to use does not schedule the timer.
const stopped = setTimeout(() => order.push("stopped ran"), 1);
stopped._idleTimeout = -1;
stopped.refresh();
clearTimeout(stopped);
const numeric = setTimeout(() => order.push("cleared by number ran"), 1);
clearTimeout(+numeric);
setTimeout(() => console.log(order.join(), stopped._destroyed), 30);
EOF
check_run timeout 0 'Timeout 0 true true [object Timeout]
Error - Timeout is not constructible
Error - Timeout is not constructible
TypeError ERR_ILLEGAL_CONSTRUCTOR Timeout constructor cannot be invoked without '"'"'new'"'"'
_destroyed,_idleStart,_idleTimeout,_onTimeout,_repeat,close,hasRef,ref,refresh,unref
close 0 undefined undefined undefined
hasRef 0 undefined undefined undefined
ref 0 undefined undefined undefined
refresh 0 undefined undefined undefined
unref 0 undefined undefined undefined
dispose 1 false false true undefined
toPrimitive 1 false false true undefined
TypeError - The Timeout._idleTimeout getter can only be used on instances of Timeout
TypeError - The Timeout._onTimeout setter can only be used on instances of Timeout
true true false undefined
second,first true' "" timeout.js

cat > resolve.mjs <<'EOF'
let error;
try { await import("./absent.mjs"); } catch (e) { error = e; }
const proto = Object.getPrototypeOf(error);
const ResolveMessage = error.constructor;
console.log(ResolveMessage.name, ResolveMessage.length, proto.constructor === ResolveMessage, error.name,
  Object.prototype.toString.call(error), error instanceof ResolveMessage);
console.log(Object.keys(proto).join());
const thrown = (f) => { try { f(); return "no error"; } catch (e) { return `${e.constructor.name} ${e.code ?? "-"} ${e.message}`; } };
console.log(thrown(() => new ResolveMessage()));
console.log(thrown(() => { class Sub extends ResolveMessage {} new Sub(); }));
console.log(thrown(() => ResolveMessage()));
console.log(thrown(() => proto.toString.call({})));
console.log(thrown(() => proto.code));
// Getters keep what they made: the same position object on every read.
console.log(error.position === error.position, typeof error.position, error.code, error.importKind, error.specifier, error.level,
  error.referrer === import.meta.path);
const { value, writable, enumerable } = Object.getOwnPropertyDescriptor(proto, Symbol.toPrimitive);
console.log(value.name, value.length, writable, enumerable, +error, `${error}` === String(error));
// A message a script assigns is the property's from then on; the record keeps its own text.
const recorded = error.message;
error.message = "changed";
console.log(error.message, String(error) === "ResolveMessage: " + recorded, error.toJSON().message === recorded);
EOF
check_run resolve 0 "ResolveMessage 0 true ResolveMessage [object ResolveMessage] true
code,column,importKind,level,line,message,position,referrer,specifier,toJSON,toString,name
TypeError ERR_ILLEGAL_CONSTRUCTOR ResolveMessage is not constructable
TypeError ERR_ILLEGAL_CONSTRUCTOR ResolveMessage is not constructable
TypeError ERR_ILLEGAL_CONSTRUCTOR ResolveMessage constructor cannot be invoked without 'new'
TypeError ERR_INVALID_THIS Expected this to be instanceof ResolveMessage, but received an instance of Object
TypeError - The ResolveMessage.code getter can only be used on instances of ResolveMessage
true object ERR_MODULE_NOT_FOUND dynamic-import ./absent.mjs error true
toPrimitive 1 false false 0 true
changed true true" "" resolve.mjs

cat > source_map.js <<'EOF'
const { SourceMap } = require("node:module");
const proto = SourceMap.prototype;
const map = new SourceMap({ mappings: "AAAA", sources: ["a.js"] });
console.log(SourceMap.name, SourceMap.length, Object.keys(proto).join(), Object.prototype.toString.call(map));
class Sub extends SourceMap {}
const sub = new Sub({ mappings: "AAAA", sources: ["b.js"] });
console.log(sub instanceof Sub, Object.getPrototypeOf(sub) === Sub.prototype, sub.findEntry(0, 0).originalSource, sub.lineLengths);
try { proto.findOrigin.call({}, 0, 0); } catch (e) { console.log(e.code, e.message); }
EOF
check_run source_map 0 "SourceMap 0 findEntry,findOrigin,lineLengths,payload [object SourceMap]
true true b.js undefined
ERR_INVALID_THIS Expected this to be instanceof SourceMap, but received an instance of Object" "" source_map.js

exit $((failures > 0))
