// Syntax errors of code compiled at run time carry no enumerable properties: the positions the
// engine keeps on them are its own bookkeeping, as node has none.
const cases = [
  ["new Function body", () => new Function("a b")],
  ["new Function early close", () => new Function("}")],
  ["new Function parameters", () => new Function("a b", "return 1")],
  ["Function call", () => Function("return 1 +")],
  ["async function body", () => new (async function () {}).constructor("await await")],
  ["generator body", () => new (function* () {}).constructor("yield =")],
  ["eval", () => eval("a b")],
  ["indirect eval", () => (0, eval)("let let = 1")],
  ["vm.Script", () => new (require("vm").Script)("a b")],
  ["vm.compileFunction", () => require("vm").compileFunction("a b")],
  ["vm.runInNewContext", () => require("vm").runInNewContext("a b")],
];
for (const [name, make] of cases) {
  let error;
  try {
    make();
  } catch (caught) {
    error = caught;
  }
  const copy = { ...error };
  const forIn = [];
  for (const key in error) forIn.push(key);
  console.log(name, error.name, JSON.stringify(Object.keys(error)), JSON.stringify(error),
    JSON.stringify(Object.keys(copy)), JSON.stringify(forIn), error.propertyIsEnumerable("line"));
}
