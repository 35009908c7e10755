import { isEven } from "./even.js";
import { order } from "./log.js";
order.push("odd");
export function isOdd(n) { return n === 0 ? false : isEven(n - 1); }
