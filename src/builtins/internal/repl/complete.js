// Tab completion of node:repl: commands, require() and import() names, file paths of .load/.save,
// members of an expression and the context's globals. Values are read without running the
// program's code (data properties, and accessors only when built in), which the preview uses too.
var fs = require("node:fs");
var path = require("node:path");
var util = require("node:util");
var vm = require("node:vm");
var Module = require("node:module");

var unreadable = Symbol("unreadable");

var keywords = [
  "async", "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default",
  "delete", "do", "else", "export", "extends", "false", "finally", "for", "function", "if", "import",
  "in", "instanceof", "let", "new", "null", "return", "super", "switch", "this", "throw", "true",
  "try", "typeof", "undefined", "var", "void", "while", "with", "yield",
];

var identifierName = /^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*$/u;
// One step of a chain: `.name`, `?.name`, `[0]` or `["name"]`.
var chainStep = /^(?:\??\.\s*([\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*)|\[\s*(\d+|'[^'\\]*'|"[^"\\]*")\s*\])/u;
var chainHead = /^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*/u;
var chainWindow = 512;
var moduleExtensions = [".js", ".json", ".node", ".cjs", ".mjs"];

// Names declared with let, const or class in a session: not properties of its global, so listed
// apart. Cleared with the context.
var declared = new WeakMap();

function rememberDeclarations(server, code) {
  var names = declared.get(server);
  if (names === undefined)
    declared.set(server, names = new Set());
  for (var match of code.matchAll(/(?:^|[;{}\n])\s*(?:let|const|class)\s+([\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*)/gu))
    names.add(match[1]);
}

function forgetDeclarations(server) {
  declared.delete(server);
}

function isBuiltinFunction(fn) {
  try {
    return /\{\s*\[native code\]\s*\}$/.test(Function.prototype.toString.@call(fn));
  } catch {
    return false;
  }
}

// A property's value when reading it runs none of the program's code.
function readProperty(target, name) {
  if (target === null || target === undefined || util.types.isProxy(target))
    return unreadable;
  var holder = typeof target === "object" || typeof target === "function" ? target : Object(target);
  for (var level = holder; level !== null; level = Object.getPrototypeOf(level)) {
    if (util.types.isProxy(level))
      return unreadable;
    var descriptor = Object.getOwnPropertyDescriptor(level, name);
    if (descriptor === undefined)
      continue;
    if ("value" in descriptor)
      return descriptor.value;
    if (typeof descriptor.get === "function" && isBuiltinFunction(descriptor.get))
      return Reflect.apply(descriptor.get, target, []);
    return unreadable;
  }
  return undefined;
}

// The value of a literal or of a chain of names (`a.b[0]`) in the context, or `unreadable`.
// Literals are not evaluated: any string, or any array, has the members of `''` or `[]`.
var literalHead = /^(?:\(\s*)?(?:(['"`])[^'"`]*\1|(\[[^\]]*\])|(-?\d+(?:\.\d+)?)|(true|false|null)\b)(?:\s*\))?/;
var namedLiterals = { __proto__: null, true: true, false: false, null: null };

function readHead(code, context) {
  var literal = literalHead.exec(code);
  if (literal !== null && (literal[0][0] === "(") === literal[0].endsWith(")")) {
    var [text, quote, array, number, named] = literal;
    var value = quote ? "" : array ? [] : number ? Number(number) : namedLiterals[named];
    return [value, text.length];
  }
  var head = chainHead.exec(code);
  if (head === null || keywords.includes(head[0]) && head[0] !== "undefined")
    return [unreadable, 0];
  return [readGlobal(context, head[0]), head[0].length];
}

function readExpression(code, context) {
  try {
    var [value, length] = readHead(code, context);
    var rest = code.slice(length).trimStart();
    while (rest.length > 0 && value !== unreadable) {
      var step = chainStep.exec(rest);
      if (step === null)
        return unreadable;
      var key = step[1] ?? step[2];
      if (key[0] === "'" || key[0] === '"')
        key = key.slice(1, -1);
      if (step[0].startsWith("?.") && (value === null || value === undefined))
        return undefined;
      value = readProperty(value, key);
      rest = rest.slice(step[0].length).trimStart();
    }
    return value;
  } catch {
    return unreadable;
  }
}

// The preview's reading of an expression: literals, chains of names, parentheses, and unary and
// binary operators on primitives. Anything else (a call, an assignment, an object meeting an
// operator, which could run its valueOf) is unreadable.
var previewToken = /\s*(?:(0x[\da-f]+|\d+(?:\.\d+)?(?:e[+-]?\d+)?)|('[^'\\\n]*'|"[^"\\\n]*")|([\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*(?:\s*(?:\??\.\s*[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*|\[\s*(?:\d+|'[^'\\]*'|"[^"\\]*")\s*\]))*)|(\*\*|===|!==|==|!=|<=|>=|&&|\|\||\?\?|[-+*/%<>!()~]))/iuy;
var binaryOperators = {
  __proto__: null,
  "??": [1, (a, b) => a ?? b], "||": [2, (a, b) => a || b], "&&": [3, (a, b) => a && b],
  "==": [6, (a, b) => a == b], "!=": [6, (a, b) => a != b], "===": [6, (a, b) => a === b], "!==": [6, (a, b) => a !== b],
  "<": [7, (a, b) => a < b], ">": [7, (a, b) => a > b], "<=": [7, (a, b) => a <= b], ">=": [7, (a, b) => a >= b],
  "+": [9, (a, b) => a + b], "-": [9, (a, b) => a - b],
  "*": [10, (a, b) => a * b], "/": [10, (a, b) => a / b], "%": [10, (a, b) => a % b], "**": [11, (a, b) => a ** b],
};
var unaryOperators = { __proto__: null, "-": (a) => -a, "+": (a) => +a, "!": (a) => !a, "~": (a) => ~a };

function isPrimitive(value) {
  return value === null || (typeof value !== "object" && typeof value !== "function");
}

function tokenize(code) {
  var tokens = [];
  previewToken.lastIndex = 0;
  while (previewToken.lastIndex < code.length) {
    var at = previewToken.lastIndex;
    var match = previewToken.exec(code);
    if (match === null)
      return code.slice(at).trim() === "" ? tokens : null;
    if (match[1] !== undefined)
      tokens.push({ value: Number(match[1]) });
    else if (match[2] !== undefined)
      tokens.push({ value: match[2].slice(1, -1) });
    else if (match[3] !== undefined)
      tokens.push({ name: match[3] });
    else
      tokens.push({ operator: match[4] });
  }
  return tokens;
}

function previewValue(code, context) {
  var tokens = tokenize(code);
  if (tokens === null || tokens.length === 0)
    return unreadable;
  var position = 0;
  function operand() {
    var token = tokens[position++];
    if (token === undefined)
      throw unreadable;
    if ("value" in token)
      return token.value;
    if (token.name === "typeof")
      return typeof operand();
    if (token.name === "void") {
      operand();
      return undefined;
    }
    if (token.name !== undefined) {
      var value = readExpression(token.name, context);
      if (value === unreadable)
        throw unreadable;
      return value;
    }
    if (token.operator === "(") {
      var inner = binary(0);
      if (tokens[position++]?.operator !== ")")
        throw unreadable;
      return inner;
    }
    var unary = unaryOperators[token.operator];
    var argument = unary && operand();
    if (unary === undefined || !isPrimitive(argument))
      throw unreadable;
    return unary(argument);
  }
  function binary(minimum) {
    var left = operand();
    for (;;) {
      var entry = binaryOperators[tokens[position]?.operator];
      if (entry === undefined || entry[0] < minimum)
        return left;
      var operator = tokens[position++].operator;
      // ** groups to the right, the others to the left.
      var right = binary(operator === "**" ? entry[0] : entry[0] + 1);
      if (!isPrimitive(left) || !isPrimitive(right))
        throw unreadable;
      left = entry[1](left, right);
    }
  }
  try {
    var result = binary(0);
    return position === tokens.length ? result : unreadable;
  } catch {
    return unreadable;
  }
}

// A global of the context: its property, else a name declared in it, read by evaluating the bare
// name (which runs no code).
function readGlobal(context, name) {
  var value = readProperty(context, name);
  if (value !== undefined || name in context)
    return value;
  try {
    return context === globalThis ? vm.runInThisContext(name) : vm.runInContext(name, context);
  } catch {
    return unreadable;
  }
}

// Object.prototype's old accessor helpers are not offered.
var legacyAccessors = ["__defineGetter__", "__defineSetter__", "__lookupGetter__", "__lookupSetter__"];
function isObjectPrototype(level) {
  var constructor = Object.getOwnPropertyDescriptor(level, "constructor");
  return typeof constructor?.value === "function" && Object.getOwnPropertyDescriptor(constructor.value, "prototype")?.value === level;
}

// The names a value answers to, one group per prototype, the farthest first as node lists them; a
// name shows in the nearest group that has it.
function memberGroups(value) {
  var groups = [];
  if (value === null || value === undefined)
    return groups;
  var level = typeof value === "object" || typeof value === "function" ? value : Object.getPrototypeOf(Object(value));
  var seen = new Set();
  for (var depth = 0; level !== null && depth < 64; depth++) {
    if (util.types.isProxy(level))
      break;
    var legacy = isObjectPrototype(level);
    var names = [];
    for (var name of Object.getOwnPropertyNames(level)) {
      if (identifierName.test(name) && !seen.has(name) && !(legacy && legacyAccessors.includes(name))) {
        seen.add(name);
        names.push(name);
      }
    }
    groups.push(names);
    level = Object.getPrototypeOf(level);
  }
  return groups.reverse();
}

function listDirectory(directory) {
  try {
    return fs.readdirSync(directory, { withFileTypes: true });
  } catch {
    return [];
  }
}

// Module names for `require('` or `import('`: built-ins, packages of the lookup paths and entries
// of a relative or absolute path (a folder both as a name and as the start of a deeper one).
function moduleGroups(server, partial, stripExtensions, modules) {
  var slash = partial.lastIndexOf("/");
  var directoryPart = slash === -1 ? "" : partial.slice(0, slash + 1);
  var relative = /^\.\.?(?:\/|$)|^\//.test(partial);
  if (relative && slash === -1)
    return [["./", "../"]];
  var groups = [];
  if (!relative && slash === -1)
    groups.push(modules.scheme, modules.names);
  var found = [];
  for (var root of relative ? [process.cwd()] : lookupPaths(server)) {
    for (var entry of listDirectory(path.resolve(root, directoryPart || "."))) {
      var name = entry.name;
      if (name.startsWith(".") && !partial.slice(directoryPart.length).startsWith("."))
        continue;
      if (entry.isDirectory() || entry.isSymbolicLink() && isDirectory(path.resolve(root, directoryPart, name))) {
        found.push(directoryPart + name, directoryPart + name + "/");
        continue;
      }
      var extension = path.extname(name);
      if (stripExtensions && moduleExtensions.includes(extension))
        name = name.slice(0, -extension.length);
      found.push(directoryPart + name);
    }
  }
  groups.push(found);
  return groups;
}

function isDirectory(file) {
  try {
    return fs.statSync(file).isDirectory();
  } catch {
    return false;
  }
}

function lookupPaths(server) {
  var paths = server.context?.module?.paths;
  return Array.isArray(paths) ? paths : Module._nodeModulePaths(process.cwd());
}

// Files for a path argument, as names in its directory completing its last part (or all of a
// directory's entries, hidden ones too, when it names one), directories marked with a slash.
function fileCompletions(partial) {
  var slash = partial.lastIndexOf("/");
  var directory = slash === -1 ? "." : partial.slice(0, slash + 1);
  var base = partial.slice(slash + 1);
  if (base !== "" && isDirectory(path.resolve(partial))) {
    directory = partial;
    base = "";
  }
  var names = listDirectory(path.resolve(directory)).map((entry) => entry.name + (entry.isDirectory() ? "/" : ""));
  return [assemble([names], "", base), base];
}

// Keywords first, then the global's names from its own to its prototypes' (names declared with
// let, const or class among its own).
// Keywords are offered only once a word is begun.
function globalGroups(server, withKeywords) {
  var context = server.context;
  var groups = memberGroups(context).reverse();
  // A context's built-ins live on its own global, apart from the object given to the program.
  if (context !== globalThis) {
    try {
      var inner = memberGroups(vm.runInContext("globalThis", context)).reverse();
      inner[0] = inner[0].concat(groups.shift() ?? []);
      groups = inner;
    } catch {
      // A context that cannot run code lists only its object's names.
    }
  }
  var names = declared.get(server);
  if (names !== undefined)
    groups[0] = [...names, ...groups[0] ?? []];
  if (withKeywords)
    groups.unshift(keywords);
  return groups;
}

// Filters each group by the word being completed, sorts it, drops names seen in an earlier group
// and joins the groups with an empty entry between them, as readline shows them.
function assemble(groups, prefix, word) {
  var seen = new Set();
  var out = [];
  // Case does not matter to the match, as in node.
  var lowered = word.toLowerCase();
  for (var group of groups) {
    var kept = [];
    for (var name of group) {
      var candidate = prefix + name;
      if (name.toLowerCase().startsWith(lowered) && !seen.has(candidate)) {
        seen.add(candidate);
        kept.push(candidate);
      }
    }
    if (kept.length === 0)
      continue;
    if (out.length > 0)
      out.push("");
    kept.sort((a, b) => a < b ? -1 : a > b ? 1 : 0);
    out.push(...kept);
  }
  return out;
}

function completions(server, line, modules) {
  var match = /^\s*\.(\w*)$/.exec(line);
  if (match !== null)
    return [assemble([Object.keys(server.commands)], "", match[1]), match[1]];
  match = /^\s*\.(?:load|save)\s+(\S*)$/.exec(line);
  if (match !== null)
    return fileCompletions(match[1]);
  match = /\b(require|import)\s*\(\s*['"`]([^'"`]*)$/.exec(line);
  if (match !== null)
    return [assemble(moduleGroups(server, match[2], match[1] === "require", modules), "", match[2]), match[2]];
  match = /\bfs(?:\.promises)?\.\w+\(\s*['"`]([^'"`]*)$/.exec(line);
  if (match !== null && server.allowBlockingCompletions)
    return fileCompletions(match[1]);
  // A quoted string or a number's digits complete nothing.
  if (/(['"`])(?:(?!\1)[^\\]|\\.)*$/.test(line) && ((line.match(/['"`]/g) ?? []).length % 2 === 1) || /['"`]$/.test(line))
    return [[], undefined];
  // The expression before a dot is looked for in the line's end only: searching a long line from
  // every place would take time of the square of its length.
  var tail = line.length > chainWindow ? line.slice(-chainWindow) : line;
  match = /((?:[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*|(['"`])[\w$]*\2|(?<![\p{ID_Continue}$\])])\[[\w$'"`]*\]|\(\s*(?:(['"`])[\w$]*\3|-?\d+(?:\.\d+)?)\s*\))(?:\s*(?:\??\.\s*[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*|\[\s*(?:\d+|'[^'\\]*'|"[^"\\]*")\s*\]))*)\s*(\??\.)\s*([\p{ID_Continue}$\u200c\u200d]*)$/u.exec(tail);
  if (match !== null) {
    // A chain that reaches past the end's window is not read.
    var value = match.index === 0 && tail !== line ? unreadable : readExpression(match[1], server.context);
    var prefix = match[1] + match[4];
    if (value === unreadable)
      return [[], prefix + match[5]];
    return [assemble(memberGroups(value), prefix, match[5]), prefix + match[5]];
  }
  match = /(?:^|[^\p{ID_Continue}$\u200c\u200d.])([\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*)?$/u.exec(line);
  var word = match?.[1] ?? "";
  // With no word begun only a blank line lists the globals.
  if (word === "" && line.trim() !== "")
    return [[], undefined];
  return [assemble(globalGroups(server, word !== ""), "", word), word];
}

function sharedStart(names) {
  var sorted = names.toSorted();
  var first = sorted[0], last = sorted.at(-1);
  var length = 0;
  while (length < first.length && first[length] === last[length])
    length++;
  return first.slice(0, length);
}

// The completer repl.start gives readline: answers by callback, as readline asks.
// `names` are the module names offered (repl.builtinModules), `scheme` their `node:` forms.
function complete(server, line, callback, names, scheme) {
  var result;
  try {
    result = completions(server, line, { names, scheme });
  } catch {
    result = [[], line];
  }
  // The editor mode has no room for a list: a tab fills in what the candidates share.
  if (server.editorMode && result[0].length > 0)
    result = [[sharedStart(result[0].filter((name) => name !== ""))], result[1]];
  callback(null, result);
}

export default {
  complete,
  sharedStart,
  previewValue,
  rememberDeclarations,
  forgetDeclarations,
  unreadable,
};
