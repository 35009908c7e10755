// Runs the public data-format suites (toml-test, yaml-test-suite, json5-tests) through both roads a
// script has to a data file: the parse function (`Kiv.TOML.parse`, ...) over the file's text, and
// `import` of the file. Usage: kiv data_suites.mjs <manifest>. The manifest (written by
// data_suites.test.sh) has one case per line, tab-separated: format, "valid" or "invalid", name, the
// path to import, the path of its text (a .txt copy), and the path of the expected value's text or
// "-". Prints one line of counts per format and road, then the names of the failed cases.

import { same } from "./data_values.mjs";

const [manifestPath] = process.argv.slice(2);
const text = async path => (await import(path)).default;

const parsers = { toml: Kiv.TOML.parse, yaml: Kiv.YAML.parse, json5: Kiv.JSON5.parse };

// toml-test's tagged JSON: every scalar is {type, value} with the value as text.
function untag(value) {
  if (Array.isArray(value))
    return value.map(untag);
  const keys = Object.keys(value);
  if (keys.length === 2 && typeof value.type === "string" && typeof value.value === "string") {
    switch (value.type) {
    case "string": return value.value;
    case "bool": return value.value === "true";
    case "integer": return Number(value.value);
    case "float": return /nan/.test(value.value) ? NaN : /inf/.test(value.value) ? (value.value[0] === "-" ? -Infinity : Infinity) : Number(value.value);
    default: return { unsupported: value.type }; // dates and times are not read
    }
  }
  return Object.fromEntries(keys.map(key => [key, untag(value[key])]));
}

// yaml-test-suite's in.json is a stream of JSON texts, one per document.
function jsonStream(source) {
  const values = [];
  let at = 0;
  while (true) {
    while (at < source.length && /\s/.test(source[at])) at++;
    if (at >= source.length)
      break;
    let end = at, depth = 0, inString = false;
    for (; end < source.length; end++) {
      const c = source[end];
      if (inString) {
        if (c === "\\") end++;
        else if (c === '"') { inString = false; if (depth === 0) { end++; break; } }
      } else if (c === '"') inString = true;
      else if (c === "{" || c === "[") depth++;
      else if (c === "}" || c === "]") { if (--depth === 0) { end++; break; } }
      else if (depth === 0 && /\s/.test(c)) break;
    }
    values.push(JSON.parse(source.slice(at, end)));
    at = end;
  }
  return values.length === 0 ? null : values.length === 1 ? values[0] : values;
}

async function expected(format, path, input) {
  if (format === "json5")
    return (0, eval)(`(${input}\n)`); // the JSON5 cases that must parse are JavaScript expressions
  if (path === "-")
    return undefined;
  const source = await text(path);
  return format === "toml" ? untag(JSON.parse(source)) : jsonStream(source);
}

const counts = {};
const failed = [];
for (const line of (await text(manifestPath)).split("\n")) {
  if (!line)
    continue;
  const [format, kind, name, importPath, textPath, expectedPath] = line.split("\t");
  const input = await text(textPath);
  const want = kind === "valid" ? await expected(format, expectedPath, input) : undefined;
  const roads = {
    parse: async () => parsers[format](input),
    import: async () => (await import(importPath)).default,
  };
  for (const [road, read] of Object.entries(roads)) {
    let ok;
    try {
      const value = await read();
      ok = kind === "valid" && (want === undefined || same(value, want));
    } catch {
      ok = kind === "invalid";
    }
    const count = (counts[`${format} ${road} ${kind}`] ??= [0, 0]);
    count[0] += ok;
    count[1]++;
    if (!ok)
      failed.push(`${format} ${road} ${kind} ${name}`);
  }
}
for (const [key, [passed, total]] of Object.entries(counts))
  console.log(`${key} ${passed}/${total}`);
for (const name of failed)
  console.log(`failed: ${name}`);
