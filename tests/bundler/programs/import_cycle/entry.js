import { isEven } from "./even.js";
import { order } from "./log.js";
console.log(isEven(10), isEven(7), order.join(" "));
