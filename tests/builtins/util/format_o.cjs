// util.format's %o (showHidden, showProxy, depth 4) and formatWithOptions' %o over its options:
// non-enumerable keys with plain and quoted names, symbols, proxies, a custom inspect function's
// depth and options, class instances with prototype members, collections, holes, primitives, and
// the defaults changed through util.inspect.defaultOptions. format_o.out is node's output.
const util = require("util");
const o = { a: 1, nested: { b: [1, 2, { c: { d: { e: { f: 1 } } } }] } };
Object.defineProperty(o, "hidden", { value: 2, enumerable: false });
Object.defineProperty(o, "odd key", { value: 3, enumerable: false });
Object.defineProperty(o, "nl\nkey", { value: 4, enumerable: false });
Object.defineProperty(o, "it's", { value: 5, enumerable: false });
Object.defineProperty(o, "_under9", { value: 6, enumerable: false });
o[Symbol("s")] = 7;
const custom = {
  [util.inspect.custom](depth, options) {
    return `custom depth=${depth} hidden=${options.showHidden} proxy=${options.showProxy} colors=${options.colors} compact=${options.compact}`;
  },
};
const proxy = new Proxy({ x: 1 }, {});
class K {
  constructor() { this.v = 1; }
  get g() { return 1; }
}
K.prototype.extra = 8;
const values = [o, custom, proxy, [1, 2, 3], new K(), new Map([[1, { a: 1 }]]), new Set([1]), [, 1], "str", 42, null];
for (const v of values) {
  console.log(util.format("%o", v));
  console.log(util.formatWithOptions({ compact: false, depth: 1 }, "%o", v));
}
util.inspect.defaultOptions.colors = true;
console.log(JSON.stringify(util.format("%o", o)));
util.inspect.defaultOptions.colors = false;
util.inspect.defaultOptions.depth = 0;
util.inspect.defaultOptions.breakLength = 20;
console.log(util.format("%o", o));
