export { name as renamed } from "./lib";
export { Counter } from "./counter.js";
