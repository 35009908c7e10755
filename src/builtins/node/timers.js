// node:timers: the global timer functions, and the promise forms as `promises`.
var timers = {
  setTimeout: globalThis.setTimeout,
  clearTimeout: globalThis.clearTimeout,
  setInterval: globalThis.setInterval,
  clearInterval: globalThis.clearInterval,
  setImmediate: globalThis.setImmediate,
  clearImmediate: globalThis.clearImmediate,
};
Object.defineProperty(timers, "promises", {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get() {
    return require("node:timers/promises");
  },
});

export default timers;
