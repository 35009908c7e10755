import legacy, { helper } from "./legacy.cjs";
import * as ns from "./legacy.cjs";
const modern = require("./modern.mjs");
const shape = require("./shape.cjs");
console.log(legacy.version, helper(3), ns.helper(4), typeof ns.default);
console.log(modern.value, modern.default, shape.area(2), shape === require("./shape.cjs"));
