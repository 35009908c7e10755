// Lists what a Node module's declarations in @types/node export, one name a line: functions,
// classes with their static and prototype members ("Class.method", "Class#method"), the members
// of exported namespace objects ("types.isDate"), and the documented keys of each options
// parameter ("fn{key}"). Runs under node or kiv with TypeScript's checker.
// usage: exports.js <typescript folder> <@types/node folder> <module>...; prints "<module> <name>"
const [typescriptDir, typesDir, ...moduleNames] = process.argv.slice(2);
const ts = require(typescriptDir);
const path = require("path");

const entry = path.join(require("os").tmpdir(), `kiv-exports-${process.pid}.ts`);
require("fs").writeFileSync(entry, moduleNames.map((name, i) => `import * as m${i} from "node:${name}";\n`).join(""));
const program = ts.createProgram([entry, path.join(typesDir, "index.d.ts")], {
  types: [],
  typeRoots: [],
  noEmit: true,
  lib: ["lib.es2022.d.ts", "lib.dom.d.ts"],
  skipLibCheck: true,
});
const checker = program.getTypeChecker();
let names;

function isPrivate(name) {
  return name.startsWith("_") || name.startsWith("__@") || name === "prototype";
}

// A member a class only inherits (from another node class or from the language's own types) is
// counted where it is declared.
function inherited(member, className) {
  const declarations = member.declarations ?? [];
  return declarations.length > 0 && declarations.every((declaration) => {
    const owner = declaration.parent?.name?.text;
    return owner !== undefined && !owner.startsWith(className);
  });
}

function optionKeys(label, signature) {
  for (const parameter of signature.getParameters()) {
    const type = checker.getTypeOfSymbol(parameter);
    const parts = type.isUnion() ? type.types : [type];
    for (const part of parts) {
      const symbol = part.aliasSymbol ?? part.getSymbol();
      if (!symbol || !/Options$/.test(symbol.getName())) continue;
      for (const key of checker.getPropertiesOfType(part)) names.add(`${label}{${key.getName()}}`);
    }
  }
}

function callable(label, type) {
  for (const signature of type.getCallSignatures()) optionKeys(label, signature);
}

function describe(label, symbol, depth) {
  const type = checker.getTypeOfSymbol(symbol);
  const constructs = type.getConstructSignatures();
  const calls = type.getCallSignatures();
  if (constructs.length > 0) {
    names.add(label);
    for (const signature of constructs) optionKeys(label, signature);
    const className = label.split(".").pop();
    for (const member of checker.getPropertiesOfType(type)) {
      if (isPrivate(member.getName()) || inherited(member, className)) continue;
      const memberType = checker.getTypeOfSymbol(member);
      if (memberType.getCallSignatures().length === 0) continue;
      names.add(`${label}.${member.getName()}`);
      callable(`${label}.${member.getName()}`, memberType);
    }
    const instance = constructs[0].getReturnType();
    for (const member of checker.getPropertiesOfType(instance)) {
      if (isPrivate(member.getName()) || inherited(member, className)) continue;
      const memberType = checker.getTypeOfSymbol(member);
      const method = memberType.getCallSignatures().length > 0;
      names.add(`${label}#${member.getName()}`);
      if (method) callable(`${label}#${member.getName()}`, memberType);
    }
    return;
  }
  if (calls.length > 0) {
    names.add(label);
    callable(label, type);
  }
  if (depth > 0 && calls.length === 0 && type.getFlags() & ts.TypeFlags.Object) {
    for (const member of checker.getPropertiesOfType(type)) {
      if (isPrivate(member.getName())) continue;
      describe(`${label}.${member.getName()}`, member, depth - 1);
    }
    return;
  }
  if (calls.length === 0) names.add(label);
}

const lines = [];
moduleNames.forEach((moduleName, index) => {
  names = new Set();
  const moduleSymbol = checker.getSymbolAtLocation(program.getSourceFile(entry).statements[index].moduleSpecifier);
  let symbol = moduleSymbol;
  if (symbol.flags & ts.SymbolFlags.Alias) symbol = checker.getAliasedSymbol(symbol);
  const isValue = (member) =>
    ((member.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(member) : member).flags & ts.SymbolFlags.Value) !== 0;
  let exported = checker.getExportsOfModule(symbol);
  // A module declared as `export = value` (path) exports the value's members.
  if (!exported.some(isValue)) {
    const value = checker.resolveExternalModuleSymbol(symbol);
    exported = checker.getPropertiesOfType(checker.getTypeOfSymbol(value));
  }
  for (const member of exported) {
    const name = member.getName();
    if (isPrivate(name) || name === "default") continue;
    // Types alone (interfaces, type aliases) are not part of the module's value.
    let value = member;
    if (value.flags & ts.SymbolFlags.Alias) value = checker.getAliasedSymbol(value);
    if (!(value.flags & ts.SymbolFlags.Value)) continue;
    describe(name, value, 1);
  }
  for (const name of [...names].sort()) lines.push(`${moduleName} ${name}`);
});
require("fs").unlinkSync(entry);
process.stdout.write(lines.join("\n") + "\n");
