// node:timers and node:timers/promises: the promise forms with their values, abort signals and
// options, the async iterator of setInterval, scheduler.wait and scheduler.yield, and the checks of
// their arguments; the callback forms' handles.
const timers = require("timers");
const promises = require("timers/promises");
const rows = {};
const settle = (promise) => promise.then((value) => ["resolved", value], (error) => ["rejected", error.name, error.code, error.message, error.cause !== undefined ? String(error.cause) : undefined]);

rows["promises exports"] = () => [Object.keys(promises).sort(), promises === timers.promises, require("node:timers/promises") === promises];
rows["promises.setTimeout"] = async () => [await settle(promises.setTimeout(1, "value")), await settle(promises.setTimeout(1)), await settle(promises.setTimeout(undefined, 2)), await settle(promises.setTimeout(-5, 3)), await settle(promises.setTimeout("2", 4))];
rows["promises.setTimeout{signal}"] = async () => {
  const aborted = AbortSignal.abort("early");
  const controller = new AbortController();
  const later = settle(promises.setTimeout(50, "x", { signal: controller.signal }));
  controller.abort(new Error("late"));
  return [await settle(promises.setTimeout(1, "x", { signal: aborted })), await later, await settle(promises.setTimeout(1, "x", { signal: AbortSignal.abort() }))];
};
rows["promises.setTimeout bad"] = async () => [await settle(promises.setTimeout(1, "x", 1)), await settle(promises.setTimeout(1, "x", { signal: 1 })), await settle(promises.setTimeout(1, "x", { ref: 1 })), await settle(promises.setTimeout(1n))];
// An unref'd timer still fires while another holds the loop.
rows["promises.setTimeout{ref}"] = async () => { const hold = setTimeout(() => {}, 100); const result = [await settle(promises.setTimeout(1, "r", { ref: false })), await settle(promises.setTimeout(1, "r", { ref: true }))]; clearTimeout(hold); return result; };
rows["promises.setImmediate"] = async () => [await settle(promises.setImmediate("v")), await settle(promises.setImmediate()), await settle(promises.setImmediate("v", { signal: AbortSignal.abort() })), await settle(promises.setImmediate("v", { ref: "x" })), await settle(promises.setImmediate("v", null))];
rows["promises.setInterval"] = async () => {
  const seen = [];
  for await (const value of promises.setInterval(1, "tick")) { seen.push(value); if (seen.length === 3) break; }
  return seen;
};
rows["promises.setInterval{signal}"] = async () => {
  const controller = new AbortController();
  const iterator = promises.setInterval(1, "v", { signal: controller.signal });
  const first = await iterator.next();
  controller.abort("stop");
  return [first, await settle(iterator.next()), await iterator.next().catch((e) => e.name), typeof iterator.return, typeof iterator[Symbol.asyncIterator]];
};
rows["promises.setInterval bad"] = async () => { const attempt = async (args) => { try { const it = promises.setInterval(...args); return ["made", await settle(it.next())]; } catch (e) { return ["threw", e.name, e.code, e.message]; } }; return [await attempt([1, "v", 1]), await attempt([1, "v", { signal: {} }]), await attempt([1, "v", { signal: AbortSignal.abort() }])]; };
rows["scheduler.wait"] = async () => [typeof promises.scheduler, await settle(promises.scheduler.wait(1)), await settle(promises.scheduler.wait(1, { signal: AbortSignal.abort() })), await settle(promises.scheduler.wait("x")), await settle(promises.scheduler.wait(1, 1))];
rows["scheduler.yield"] = async () => [await settle(promises.scheduler.yield()), promises.scheduler.yield.length, promises.scheduler.wait.length];
rows["promises order"] = async (record) => {
  await Promise.all([promises.setTimeout(2).then(() => record("timeout 2")), promises.setImmediate().then(() => record("immediate")), promises.setTimeout(0).then(() => record("timeout 0"))]);
};
rows["setTimeout handle"] = () => { const handle = timers.setTimeout(() => {}, 1000); const facts = [typeof handle, handle.constructor.name, typeof handle.ref, typeof handle.unref, handle.hasRef(), handle.unref() === handle, handle.hasRef(), typeof handle.refresh, typeof handle[Symbol.toPrimitive], typeof +handle]; timers.clearTimeout(handle); return facts; };
rows["setTimeout bad"] = () => [() => timers.setTimeout(1), () => timers.setTimeout(() => {}, "x"), () => timers.setInterval(null), () => timers.setImmediate("x")].map((call) => { try { const h = call(); timers.clearTimeout(h); timers.clearInterval(h); return "ok"; } catch (e) { return [e.name, e.code, e.message]; } });
rows["setTimeout arguments"] = () => new Promise((resolve) => timers.setTimeout((...args) => resolve(args), 1, "a", 2, null));
rows["clearTimeout by number"] = () => new Promise((resolve) => { let fired = false; const handle = timers.setTimeout(() => { fired = true; }, 5); timers.clearTimeout(+handle); setTimeout(() => resolve([fired]), 20); });
rows["setImmediate handle"] = () => { const handle = timers.setImmediate(() => {}); const facts = [handle.constructor.name, handle.hasRef(), handle.unref() === handle, handle.hasRef(), typeof handle.refresh]; timers.clearImmediate(handle); return facts; };
rows["clear with bad values"] = () => [timers.clearTimeout(), timers.clearTimeout(null), timers.clearTimeout("x"), timers.clearInterval({}), timers.clearImmediate(), timers.clearImmediate(null)];
rows["setTimeout overflow"] = () => new Promise((resolve) => { const warnings = []; const listener = (w) => warnings.push([w.name, w.message]); process.on("warning", listener); const handle = timers.setTimeout(() => {}, 2 ** 31); timers.clearTimeout(handle); setImmediate(() => { process.removeListener("warning", listener); resolve(warnings); }); });
rows["promises.setInterval delay"] = async () => { const attempt = async (delay) => { try { const it = promises.setInterval(delay, "v"); const first = await it.next(); await it.return(); return first; } catch (e) { return [e.name, e.code, e.message]; } }; return [await attempt("1"), await attempt(1n), await attempt(undefined)]; };
const abortReason = "AbortSignal.abort()'s own reason says \"The operation was aborted.\", the engine's text, where node's says \"This operation was aborted\"";
const differences = {
  "promises.setTimeout{signal}": abortReason,
  "promises.setImmediate": abortReason,
  "promises.setInterval bad": abortReason,
  "scheduler.wait": abortReason,
  "setTimeout bad": "a callback that is no function is refused with the timer's own text (\"setTimeout expects a function\")",
};
module.exports = { module: "timers", rows, differences };
