import greet, { name as who, twice } from "./lib";
import * as lib from "./lib";
import { renamed, Counter } from "./barrel";
const counter = new Counter();
counter.add(twice(2));
console.log(greet(who), renamed, counter.total, Object.keys(lib).sort().join(","));
