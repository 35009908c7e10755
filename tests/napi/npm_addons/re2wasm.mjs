import { RE2 } from "re2-wasm";
const re = new RE2("a(b+)", "gu");
console.log(re.source, re.flags, re.global, re.unicode);
console.log(JSON.stringify("xabbyab".match(re)), JSON.stringify(new RE2("(\\d+)-(\\d+)", "u").exec("on 12-345")));
console.log("xabbyab".replace(re, "[$1]"), JSON.stringify("a1b22c".split(new RE2("\\d+", "u"))));
try { new RE2("(", "u"); } catch (error) { console.log("error", error.constructor.name, error.message); }
try { new RE2("a", ""); } catch (error) { console.log("error", error.constructor.name, error.message); }
