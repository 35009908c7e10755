// internal:test/node_reporting: node:test's built-in reporters. Each turns the stream of test events
// (test:start, test:pass, test:fail, test:plan, test:diagnostic, test:stdout, test:stderr, ...) into
// text: TAP 13 with YAML details, the indented tree of `spec`, a line of dots, or JUnit XML.
var { Transform } = require("node:stream");
var { relative } = require("node:path");
var { hostname } = require("node:os");
var { inspect } = require("internal:util/inspect");
var { isDate } = require("node:util/types");

// Failures whose error stands for what the test itself threw: the reporters show the thrown value.
var thrownFailures = new Set(["testCodeFailure", "hookFailed", "uncaughtException", "unhandledRejection"]);
var subtestsFailed = "subtestsFailed";

var escapes = {
  red: "\x1b[31m", green: "\x1b[32m", blue: "\x1b[34m", gray: "\x1b[90m", white: "\x1b[39m", clear: "\x1b[0m",
};
var noEscapes = { red: "", green: "", blue: "", gray: "", white: "", clear: "" };

// Color goes to terminals that show it, and wherever FORCE_COLOR asks for it.
var colors = {
  shouldColorize(stream) {
    var forced = process.env.FORCE_COLOR;
    if (forced !== @undefined) return forced !== "0" && forced !== "false";
    if (process.env.NO_COLOR !== @undefined || !stream?.isTTY) return false;
    return typeof stream.getColorDepth === "function" ? stream.getColorDepth() > 2 : true;
  },
  for(stream) {
    return this.shouldColorize(stream) ? escapes : noEscapes;
  },
};

// What the tree shows of a failure: the value it wraps (what was thrown, or the reason in words).
function shownError(error) {
  return error?.code === "ERR_TEST_FAILURE" ? error.cause : error;
}

// ---- TAP ----

function tapEscape(text) {
  return String(text)
    .replace(/\n/g, "\\n").replace(/\r/g, "\\r").replace(/\t/g, "\\t")
    .replace(/\f/g, "\\f").replace(/\v/g, "\\v").replace(/\x08/g, "\\b")
    .replace(/\\/g, "\\\\").replace(/#/g, "\\#");
}

function tapIndent(nesting) {
  return "    ".repeat(nesting);
}

function tapDirective(data) {
  if (data.skip !== @undefined && data.skip !== false)
    return typeof data.skip === "string" && data.skip !== "" ? ` # SKIP ${tapEscape(data.skip)}` : " # SKIP";
  if (data.todo !== @undefined && data.todo !== false)
    return typeof data.todo === "string" && data.todo !== "" ? ` # TODO ${tapEscape(data.todo)}` : " # TODO";
  return "";
}

var plainInspect = { colors: false, breakLength: Infinity };

// One YAML entry: scalars inline (strings as inspect quotes them), multi-line strings as a block,
// objects and arrays as nested keys; undefined members are left out.
function yamlEntry(indent, key, value, seen) {
  if (value === null) return `${indent}${key}: ~\n`;
  if (typeof value === "string") {
    if (!value.includes("\n")) return `${indent}${key}: ${inspect(value, plainInspect)}\n`;
    var lines = value.split(/\r?\n/);
    return `${indent}${key}: |-\n${lines.map((line) => `${indent}  ${line}\n`).join("")}`;
  }
  if (typeof value !== "object" || isDate(value)) return `${indent}${key}: ${inspect(value, plainInspect)}\n`;
  if (seen.has(value)) return `${indent}${key}: <Circular>\n`;
  seen.add(value);
  var text = `${indent}${key}:\n`;
  for (var member of Object.keys(value)) {
    if (value[member] !== @undefined) text += yamlEntry(`${indent}  `, member, value[member], seen);
  }
  seen.delete(value);
  return text;
}

function stackFrames(stack) {
  if (typeof stack !== "string") return [];
  return stack.split(/\r?\n/).filter((line) => /^ {4}at /.test(line)).map((line) => line.slice(7));
}

function yamlOfError(indent, error) {
  var seen = new Set();
  var text = "";
  if (error.failureType !== @undefined) text += yamlEntry(indent, "failureType", error.failureType, seen);
  for (var key of Object.keys(error)) {
    if (key === "failureType" || key === "cause" || key === "code") continue;
    text += key === "signal" && error[key] === null ? `${indent}signal: ~\n` : yamlEntry(indent, key, error[key], seen);
  }
  var message = error.message;
  var code = error.code;
  var name = error.name;
  var stack = error.stack;
  var assertion = null;
  if (code === "ERR_TEST_FAILURE" && thrownFailures.has(error.failureType)) {
    name = @undefined;
    var cause = error.cause;
    if (cause !== null && typeof cause === "object") {
      message = cause.message ?? message;
      code = cause.code ?? code;
      name = cause.name;
      stack = cause.stack ?? stack;
      if ("expected" in cause || "actual" in cause || "operator" in cause) assertion = cause;
    } else {
      stack = @undefined;
    }
  }
  text += yamlEntry(indent, "error", message ?? "", seen);
  if (code !== @undefined) text += yamlEntry(indent, "code", code, seen);
  if (typeof name === "string" && name !== "Error") text += yamlEntry(indent, "name", name, seen);
  if (assertion) {
    for (var part of ["expected", "actual"]) {
      var value = assertion[part];
      text += value === @undefined ? `${indent}${part}:\n` : yamlEntry(indent, part, value, seen);
    }
    if (assertion.operator !== @undefined) text += yamlEntry(indent, "operator", assertion.operator, seen);
  }
  var frames = stackFrames(stack);
  if (frames.length) text += `${indent}stack: |-\n${frames.map((frame) => `${indent}  ${frame}\n`).join("")}`;
  return text;
}

function tapDetails(data, failed) {
  var indent = tapIndent(data.nesting) + "  ";
  var details = data.details ?? {};
  var seen = new Set();
  var text = `${indent}---\n`;
  if (details.duration_ms !== @undefined) text += `${indent}duration_ms: ${details.duration_ms}\n`;
  if (details.type !== @undefined) text += yamlEntry(indent, "type", details.type, seen);
  if (failed && data.file) text += yamlEntry(indent, "location", `${data.file}:${data.line}:${data.column}`, seen);
  if (failed && details.error) text += yamlOfError(indent, details.error);
  return text + `${indent}...\n`;
}

function tapOutputLines(nesting, message) {
  var lines = String(message).split(/\r?\n/);
  if (lines[lines.length - 1] === "") lines.pop();
  return lines.filter((line) => line !== "").map((line) => `${tapIndent(nesting)}# ${line}\n`).join("");
}

async function* tap(source) {
  yield "TAP version 13\n";
  for await (var { type, data } of source) {
    switch (type) {
      case "test:start":
        yield `${tapIndent(data.nesting)}# Subtest: ${tapEscape(data.name)}\n`;
        break;
      case "test:pass":
      case "test:fail": {
        var failed = type === "test:fail";
        yield `${tapIndent(data.nesting)}${failed ? "not ok" : "ok"} ${data.testNumber} - ${tapEscape(data.name)}${tapDirective(data)}\n`;
        yield tapDetails(data, failed);
        break;
      }
      case "test:plan":
        yield `${tapIndent(data.nesting)}1..${data.count}\n`;
        break;
      case "test:diagnostic":
        yield `${tapIndent(data.nesting)}# ${tapEscape(data.message)}\n`;
        break;
      case "test:stdout":
      case "test:stderr":
        yield tapOutputLines(data.nesting ?? 0, data.message);
        break;
    }
  }
}

// ---- spec and dot ----

var symbols = { pass: "\u2714 ", fail: "\u2716 ", skip: "\ufe63 ", todo: "\u2714 ", suite: "\u25b6 ", info: "\u2139 " };

function specDirective(data) {
  if (data.skip !== @undefined && data.skip !== false) return ` # ${data.skip === true ? "SKIP" : data.skip}`;
  if (data.todo !== @undefined && data.todo !== false) return ` # ${data.todo === true ? "TODO" : data.todo}`;
  return "";
}

function indentLines(text, indent) {
  return text.split(/\r?\n/).map((line) => indent + line).join("\n");
}

// A finished test as the tree shows it: its mark, name, time and directive, and under a failure
// what was thrown (a failure of subtests says nothing more than its children did). Below the
// children of a test its own error is set apart by a blank line.
function specLine(data, failed, palette, showSubtestFailure, hadChildren = false) {
  var indent = "  ".repeat(data.nesting);
  var skipped = data.skip !== @undefined && data.skip !== false;
  var color = skipped ? palette.gray : failed ? palette.red : palette.green;
  var symbol = skipped ? symbols.skip : failed ? symbols.fail : symbols.pass;
  var duration = data.details?.duration_ms;
  var time = !duration ? "" : ` ${palette.gray}(${duration}ms)${palette.white}`;
  var text = `${indent}${color}${symbol}${data.name}${time}${specDirective(data)}${palette.white}\n`;
  var error = data.details?.error;
  if (failed && error && (showSubtestFailure || error.failureType !== subtestsFailed)) {
    var shown = inspect(shownError(error), { colors: palette !== noEscapes, breakLength: Infinity });
    text += (hadChildren ? "\n" : "") + indentLines(shown, `${indent}  `) + "\n";
  }
  return text;
}

class SpecReporter extends Transform {
  #palette = colors.for(process.stdout);
  // Tests started and not yet finished, with whether their heading has been printed.
  #open = [];
  #failures = [];

  constructor() {
    super({ __proto__: null, writableObjectMode: true });
  }

  // Opens the headings of the unfinished tests around the one about to be printed.
  #headings(nesting) {
    var text = "";
    for (var entry of this.#open) {
      if (entry.data.nesting >= nesting || entry.shown) continue;
      entry.shown = true;
      text += `${"  ".repeat(entry.data.nesting)}${symbols.suite}${entry.data.name}\n`;
    }
    return text;
  }

  #finished(data, failed) {
    var index = this.#open.findLastIndex((entry) => entry.data.nesting === data.nesting && entry.data.name === data.name);
    var hadChildren = index >= 0 && this.#open[index].shown;
    if (index >= 0) this.#open.splice(index, 1);
    var text = this.#headings(data.nesting) + specLine(data, failed, this.#palette, false, hadChildren);
    // A shown error is set apart by a blank line, and listed again at the end.
    if (failed && data.details?.error && data.details.error.failureType !== subtestsFailed) {
      this.#failures.push(data);
      text += "\n";
    }
    return text;
  }

  _transform({ type, data }, encoding, callback) {
    var text = "";
    switch (type) {
      case "test:start":
        this.#open.push({ data, shown: false });
        break;
      case "test:pass":
      case "test:fail":
        text = this.#finished(data, type === "test:fail");
        break;
      case "test:diagnostic":
        text = `${"  ".repeat(data.nesting)}${this.#palette.blue}${symbols.info}${data.message}${this.#palette.white}\n`;
        break;
      case "test:stdout":
      case "test:stderr":
        text = String(data.message);
        break;
    }
    callback(null, text);
  }

  _flush(callback) {
    if (this.#failures.length === 0) return callback(null, "");
    var palette = this.#palette;
    var entries = this.#failures.map((data) => {
      var where = data.file ? `test at ${relative(process.cwd(), data.file)}:${data.line}:${data.column}\n` : "";
      return where + specLine({ ...data, nesting: 0 }, true, palette, false);
    });
    callback(null, `\n${palette.red}${symbols.fail}failing tests:${palette.white}\n\n${entries.join("\n")}`);
  }
}

// A dot a test, wrapped at the terminal's width; the failures are listed after the last dot.
async function* dot(source) {
  var palette = colors.for(process.stdout);
  var width = Math.max(process.stdout.columns ?? 0, 20);
  var column = 0;
  var failures = [];
  for await (var { type, data } of source) {
    if (type === "test:pass") yield `${palette.green}.${palette.clear}`;
    else if (type === "test:fail") {
      yield `${palette.red}X${palette.clear}`;
      failures.push(data);
    } else continue;
    if (++column === width) {
      yield "\n";
      column = 0;
    }
  }
  yield "\n";
  if (failures.length === 0) return;
  yield `\n${palette.red}Failed tests:${palette.white}\n\n`;
  for (var failure of failures) yield specLine({ ...failure, nesting: 0 }, true, palette, true);
}

// ---- JUnit ----

// Quotes are escaped before ampersands, so a quote reads `&amp;quot;`, as node's reports have it.
function xmlAttribute(text) {
  return String(text).replace(/"/g, "&quot;").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "");
}

function xmlContent(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;");
}

function xmlComment(text) {
  return String(text).replace(/--/g, "&#45;&#45;");
}

function seconds(data) {
  return ((data.details?.duration_ms ?? 0) / 1000).toFixed(6);
}

function isFailed(node) {
  return node.failed || node.children.some(isFailed);
}

function isSkipped(node) {
  var data = node.data;
  return (data.skip !== @undefined && data.skip !== false) || (data.todo !== @undefined && data.todo !== false);
}

function junitNode(node, depth) {
  var tabs = "\t".repeat(depth);
  if (node.comment !== @undefined) return `${tabs}<!-- ${xmlComment(node.comment)} -->\n`;
  var data = node.data;
  if (node.children.length) {
    var tests = node.children.filter((child) => child.comment === @undefined);
    var failures = tests.filter(isFailed).length;
    var skipped = tests.filter(isSkipped).length;
    var text = `${tabs}<testsuite name="${xmlAttribute(data.name)}" time="${seconds(data)}" disabled="0" errors="0" tests="${tests.length}" failures="${failures}" skipped="${skipped}" hostname="${xmlAttribute(hostname())}">\n`;
    for (var child of node.children) text += junitNode(child, depth + 1);
    return text + `${tabs}</testsuite>\n`;
  }
  var error = node.failed ? data.details?.error : @undefined;
  var message = error ? xmlAttribute(error.message ?? "") : "";
  var open = `${tabs}<testcase name="${xmlAttribute(data.name)}" time="${seconds(data)}" classname="test"${error ? ` failure="${message}"` : ""}`;
  var inner = "";
  if (data.skip !== @undefined && data.skip !== false)
    inner += `${tabs}\t<skipped type="skipped" message="${xmlAttribute(data.skip)}"/>\n`;
  if (data.todo !== @undefined && data.todo !== false)
    inner += `${tabs}\t<skipped type="todo" message="${xmlAttribute(data.todo)}"/>\n`;
  if (error) {
    inner += `${tabs}\t<failure type="${xmlAttribute(error.failureType ?? error.code)}" message="${message}">\n`;
    inner += `${xmlContent(inspect(error))}\n${tabs}\t</failure>\n`;
  }
  return inner ? `${open}>\n${inner}${tabs}</testcase>\n` : `${open}/>\n`;
}

async function* junit(source) {
  yield '<?xml version="1.0" encoding="utf-8"?>\n';
  yield "<testsuites>\n";
  var root = { children: [] };
  var open = [root];
  for await (var { type, data } of source) {
    var parent = open[open.length - 1];
    if (type === "test:start") {
      var node = { data, children: [], failed: false };
      parent.children.push(node);
      open.push(node);
    } else if (type === "test:pass" || type === "test:fail") {
      var done = open.length > 1 ? open.pop() : null;
      if (done === null) parent.children.push((done = { children: [] }));
      done.data = data;
      done.failed = type === "test:fail";
    } else if (type === "test:diagnostic") {
      parent.children.push({ comment: data.message, children: [] });
    }
  }
  for (var child of root.children) yield junitNode(child, 1);
  yield "</testsuites>\n";
}

export default {
  colors,
  tap,
  spec: SpecReporter,
  dot,
  junit,
};
