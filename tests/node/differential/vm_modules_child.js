// Run by vm.table.js in a child with --experimental-vm-modules (node has the module classes only
// then): prints one JSON object, the facts of each side of the module interface.
const vm = require("vm");
const facts = {};
const fail = (error) => [error.name, error.code, error.message];
async function fact(name, body) {
  try { facts[name] = await body(); } catch (error) { facts[name] = ["threw", ...fail(error)]; }
}
(async () => {
  await fact("SourceTextModule{identifier}", async () => {
    const module = new vm.SourceTextModule("import d from 'dep'; export const x = d + 1; export default 5;", { identifier: "m.js" });
    const dependency = new vm.SyntheticModule(["default"], function () { this.setExport("default", 41); }, { identifier: "dep" });
    const seen = [module.status, module.identifier, module.dependencySpecifiers];
    await module.link(async (specifier, referencing) => { seen.push(["link", specifier, referencing.identifier]); return dependency; });
    seen.push(module.status, dependency.status);
    await module.evaluate();
    seen.push(module.status, module.namespace.x, module.namespace.default, Object.keys(module.namespace));
    try { module.error; } catch (error) { seen.push(fail(error)); }
    return seen;
  });
  await fact("Module#error", async () => {
    const module = new vm.SourceTextModule("throw new Error('boom')");
    await module.link(() => {});
    const seen = [];
    try { await module.evaluate(); } catch (error) { seen.push(["evaluate", error.message]); }
    return [...seen, module.status, module.error.message];
  });
  await fact("SourceTextModule bad", () => [() => new vm.SourceTextModule("export {"), () => new vm.SourceTextModule(1), () => new vm.SourceTextModule("1", 1),
    () => new vm.SourceTextModule("1", { identifier: 1 }), () => new vm.SourceTextModule("1", { context: {} }), () => new vm.SourceTextModule("1", { lineOffset: "1" })]
    .map((make) => { try { make(); return "made"; } catch (error) { return error.code ? fail(error) : [error.name]; } }));
  await fact("SyntheticModule#setExport", async () => {
    const module = new vm.SyntheticModule(["a"], () => {});
    const seen = [];
    try { module.setExport("a", 1); } catch (error) { seen.push(fail(error)); }
    await module.link(() => {});
    module.setExport("a", 2);
    try { module.setExport("nope", 1); } catch (error) { seen.push(fail(error)); }
    try { module.setExport(1, 1); } catch (error) { seen.push(fail(error)); }
    await module.evaluate();
    return [...seen, module.namespace.a];
  });
  await fact("SyntheticModule bad", () => [() => new vm.SyntheticModule(["a", "a"], () => {}), () => new vm.SyntheticModule("a", () => {}), () => new vm.SyntheticModule(["a"], 1), () => new vm.SyntheticModule([1], () => {})]
    .map((make) => { try { make(); return "made"; } catch (error) { return fail(error); } }));
  await fact("Module#evaluate", async () => {
    const seen = [];
    try { await new vm.SourceTextModule("export const a = 1").evaluate(); } catch (error) { seen.push(fail(error)); }
    const timed = new vm.SourceTextModule("for (;;);");
    await timed.link(() => {});
    try { await timed.evaluate({ timeout: 20 }); } catch (error) { seen.push(fail(error)); }
    const twice = new vm.SourceTextModule("export default 1");
    await twice.link(() => {});
    seen.push(await twice.evaluate(), await twice.evaluate(), twice.status);
    try { await twice.evaluate({ timeout: -1 }); } catch (error) { seen.push(fail(error)); }
    return seen;
  });
  await fact("Module#link", async () => {
    const seen = [];
    try { await new vm.SourceTextModule("import 'x'").link(() => 1); } catch (error) { seen.push(fail(error)); }
    try { await new vm.SourceTextModule("import 'x'").link(); } catch (error) { seen.push(fail(error)); }
    const twice = new vm.SourceTextModule("");
    await twice.link(() => {});
    try { await twice.link(() => {}); } catch (error) { seen.push(fail(error)); }
    const other = new vm.SourceTextModule("", { context: vm.createContext() });
    try { await new vm.SourceTextModule("import 'o'").link(() => other); } catch (error) { seen.push(fail(error)); }
    return seen;
  });
  await fact("SourceTextModule{context}", async () => {
    const context = vm.createContext({ v: 3 });
    const module = new vm.SourceTextModule("export default v * 2", { context });
    await module.link(() => {});
    await module.evaluate();
    return [module.namespace.default, module.context === context, typeof new vm.SourceTextModule("").context];
  });
  await fact("SourceTextModule{initializeImportMeta}", async () => {
    const module = new vm.SourceTextModule("export default [import.meta.tag, typeof import.meta.url]", { initializeImportMeta(meta, owner) { meta.tag = owner === module ? "owner" : "other"; } });
    await module.link(() => {});
    await module.evaluate();
    return module.namespace.default;
  });
  await fact("SourceTextModule{lineOffset}{columnOffset}", async () => {
    const module = new vm.SourceTextModule("export default new Error().stack", { identifier: "placed.mjs", lineOffset: 2, columnOffset: 4 });
    await module.link(() => {});
    await module.evaluate();
    return (String(module.namespace.default).match(/placed\.mjs:\d+:\d+/) ?? [])[0];
  });
  await fact("SourceTextModule{cachedData}", () => {
    const module = new vm.SourceTextModule("export default 1");
    const data = module.createCachedData();
    const again = new vm.SourceTextModule("export default 1", { cachedData: data });
    return [Buffer.isBuffer(data), typeof again.cachedDataRejected];
  });
  await fact("Module#namespace", () => { try { return new vm.SourceTextModule("").namespace; } catch (error) { return fail(error); } });
  process.stdout.write(JSON.stringify(facts));
})();
