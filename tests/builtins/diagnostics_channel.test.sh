# node:diagnostics_channel: channels by name, subscribe/unsubscribe and hasSubscribers, stores bound
# to a channel around runStores, the tracing channel's events for sync, callback and promise work
# (results and errors), and a throwing subscriber reported later. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > dc.cjs <<'EOF2'
const dc = require("diagnostics_channel");
const { AsyncLocalStorage } = require("async_hooks");
const ch = dc.channel("my-channel");
console.log(ch.name, ch.hasSubscribers, dc.hasSubscribers("my-channel"), dc.channel("my-channel") === ch, ch instanceof dc.Channel);
const seen = [];
const sub = (message, name) => seen.push(JSON.stringify(message) + " " + name);
dc.subscribe("my-channel", sub);
console.log(ch.hasSubscribers, dc.hasSubscribers("my-channel"), dc.hasSubscribers("other"));
ch.publish({ a: 1 });
console.log(dc.unsubscribe("my-channel", sub), dc.unsubscribe("my-channel", sub), ch.hasSubscribers);
ch.publish({ a: 2 });
console.log(seen.join("|"));
try { ch.subscribe(5); } catch (e) { console.log(e.code, e.message); }
const als = new AsyncLocalStorage();
const stores = dc.channel("stores");
stores.bindStore(als, (data) => ({ wrapped: data }));
stores.subscribe((m) => console.log("published", JSON.stringify(m), JSON.stringify(als.getStore())));
console.log(stores.runStores({ x: 1 }, function (a) { return [this.t, a, JSON.stringify(als.getStore())].join(); }, { t: "T" }, "arg"));
console.log(stores.unbindStore(als), stores.unbindStore(als));
const tc = dc.tracingChannel("op");
const log = [];
const handlers = {};
for (const name of ["start", "end", "asyncStart", "asyncEnd", "error"])
  handlers[name] = (ctx) => log.push(name + ":" + JSON.stringify(ctx, (k, v) => v instanceof Error ? v.message : v));
tc.subscribe(handlers);
console.log(tc.traceSync((a, b) => a + b, { id: 1 }, null, 2, 3));
try { tc.traceSync(() => { throw new Error("bad"); }, { id: 2 }); } catch (e) { log.push("caught " + e.message); }
tc.traceCallback((x, cb) => cb(null, x * 2), -1, { id: 3 }, null, 21, (err, value) => log.push("callback " + value));
tc.tracePromise(async (x) => x + 1, { id: 4 }, null, 1).then((v) => {
  log.push("promise " + v);
  return tc.tracePromise(async () => { throw new Error("no"); }, { id: 5 });
}).catch((e) => log.push("rejected " + e.message)).then(() => {
  console.log(log.join("\n"));
  console.log(tc.unsubscribe(handlers), tc.unsubscribe(handlers));
  const errs = dc.channel("throws");
  errs.subscribe(() => { throw new Error("from subscriber"); });
  process.on("uncaughtException", (e) => console.log("uncaught", e.message));
  errs.publish(1);
  console.log("after publish");
});
EOF2
check_run dc 0 "my-channel false false true true
true true false
true false false
{\"a\":1} my-channel
ERR_INVALID_ARG_TYPE The \"subscription\" argument must be of type function. Received type number (5)
published {\"x\":1} {\"wrapped\":{\"x\":1}}
T,arg,{\"wrapped\":{\"x\":1}}
true false
5
start:{\"id\":1}
end:{\"id\":1,\"result\":5}
start:{\"id\":2}
error:{\"id\":2,\"error\":\"bad\"}
end:{\"id\":2,\"error\":\"bad\"}
caught bad
start:{\"id\":3}
asyncStart:{\"id\":3,\"result\":42}
callback 42
asyncEnd:{\"id\":3,\"result\":42}
end:{\"id\":3,\"result\":42}
start:{\"id\":4}
end:{\"id\":4}
asyncStart:{\"id\":4,\"result\":2}
asyncEnd:{\"id\":4,\"result\":2}
promise 2
start:{\"id\":5}
end:{\"id\":5}
error:{\"id\":5,\"error\":\"no\"}
asyncStart:{\"id\":5,\"error\":\"no\"}
asyncEnd:{\"id\":5,\"error\":\"no\"}
rejected no
true false
after publish
uncaught from subscriber" "" dc.cjs

exit $((failures > 0))
