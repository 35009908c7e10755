# node:domain with node's outputs: run/enter/exit and the stack, process.domain and domain.active,
# emitters joining the active domain and their unheard 'error' events, errors thrown by timers
# and next ticks queued inside a domain, promise reactions inside it, add/remove, bind, intercept,
# nested domains, and the exclusion of setUncaughtExceptionCaptureCallback. Then the routes into a
# domain through other resources: an fs callback's throw, a promise rejected inside the domain and
# never handled (its 'error', not the process's unhandledRejection), a reaction to a promise made in
# a vm context, and a vm context's async function awaited inside the domain.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > domain.cjs <<'JS'
const domain = require("domain");
const EventEmitter = require("events");
const log = [];
console.log("initial", process.domain, domain.active, domain._stack.length);
const d = domain.create();
d.on("error", (er) => log.push(`d caught ${er.message} thrown=${er.domainThrown} emitter=${!!er.domainEmitter} domain=${er.domain === d} active=${process.domain === d}`));
d.run(() => {
  log.push("run active " + (process.domain === d) + " " + (domain.active === d) + " stack " + domain._stack.length);
  // Emitters made inside join the domain; their unheard 'error' goes to it.
  const ee = new EventEmitter();
  log.push("ee joined " + (ee.domain === d));
  ee.emit("error", new Error("emitter error"));
  setTimeout(() => {
    log.push("timer active " + (process.domain === d));
    throw new Error("timer throw");
  }, 1);
  process.nextTick(() => {
    log.push("tick active " + (process.domain === d));
  });
  Promise.resolve().then(() => log.push("promise active " + (process.domain === d)));
});
log.push("after run " + process.domain + " " + domain._stack.length);
// add/remove, bind and intercept
const d2 = domain.create();
const outside = new EventEmitter();
d2.add(outside);
log.push("added " + (outside.domain === d2) + " " + d2.members.length);
d2.remove(outside);
log.push("removed " + outside.domain + " " + d2.members.length);
d2.on("error", (er) => log.push(`d2 caught ${er.message} bound=${typeof er.domainBound} thrown=${er.domainThrown}`));
const bound = d2.bind(function (a, b) { return [this.tag, a + b, process.domain === d2]; });
log.push("bound " + JSON.stringify(bound.call({ tag: "t" }, 1, 2)) + " " + (bound.domain === d2));
const intercepted = d2.intercept((value) => value * 2);
log.push("intercepted " + intercepted(null, 21));
intercepted(new Error("callback error"));
// Nested domains: an error goes to the innermost one.
const outer = domain.create();
const inner = domain.create();
outer.on("error", (er) => log.push("outer caught " + er.message));
inner.on("error", (er) => log.push("inner caught " + er.message));
outer.run(() => {
  inner.run(() => {
    log.push("nested stack " + domain._stack.length + " " + (process.domain === inner));
    setTimeout(() => { throw new Error("inner throw"); }, 5);
  });
  log.push("back in outer " + (process.domain === outer));
});
d.enter();
d.enter();
d.exit();
log.push("enter twice, exit once: stack " + domain._stack.length + " active " + (process.domain === d));
d.exit();
try {
  process.setUncaughtExceptionCaptureCallback(() => {});
} catch (e) {
  log.push(e.code);
}
setTimeout(() => console.log(log.join("\n")), 50);
JS
check_run domain 0 'initial null null 0
run active true true stack 1
ee joined true
d caught emitter error thrown=false emitter=true domain=true active=false
after run undefined 0
added true 1
removed null 0
bound ["t",3,true] true
intercepted 42
d2 caught callback error bound=function thrown=false
nested stack 2 true
back in outer true
enter twice, exit once: stack 1 active true
ERR_DOMAIN_CANNOT_SET_UNCAUGHT_EXCEPTION_CAPTURE
tick active true
promise active true
timer active true
d caught timer throw thrown=true emitter=false domain=true active=false
inner caught inner throw' "" domain.cjs

cat > routes.cjs <<'JS'
const domain = require("domain");
const fs = require("fs");
const vm = require("vm");
const log = [];
process.on("unhandledRejection", () => log.push("process heard a rejection"));
const d = domain.create();
d.on("error", (er) => log.push("d caught " + er.message + " " + (er.domain === d)));
d.run(() => {
  fs.access(__filename, () => { throw new Error("fs throw"); });
  Promise.reject(new Error("rejected inside"));
  vm.runInNewContext("Promise.resolve().then(() => log.push('vm then ' + (process.domain === d)))", { log, process, d });
  const made = vm.runInContext("async () => null", vm.createContext({}))();
  made.then(() => log.push("vm async then " + (process.domain === d) + " " + made.domain));
});
Promise.reject(new Error("outside"));
setTimeout(() => console.log(log.sort().join("\n")), 50);
JS
check_run routes 0 "d caught fs throw true
d caught rejected inside false
process heard a rejection
vm async then true undefined
vm then true" "" routes.cjs

exit $((failures > 0))
