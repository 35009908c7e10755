import * as all from "./top";
import { deep, middle, shared } from "./top";
console.log(deep, middle, shared, Object.keys(all).sort().join(","));
