// internal:assert/assertion_error: AssertionError and the message it composes when none is given.
// The strict comparisons show a line diff of the two inspected values; the others show the values.
// The texts are node's to the byte: scripts and tools compare them.
var { inspect } = require("internal:util/inspect");
var { validateObject } = require("internal:validators");

var kHeaders = {
  deepStrictEqual: "Expected values to be strictly deep-equal:",
  strictEqual: "Expected values to be strictly equal:",
  strictEqualObject: 'Expected "actual" to be reference-equal to "expected":',
  deepEqual: "Expected values to be loosely deep-equal:",
  notDeepStrictEqual: 'Expected "actual" not to be strictly deep-equal to:',
  notStrictEqual: 'Expected "actual" to be strictly unequal to:',
  notStrictEqualObject: 'Expected "actual" not to be reference-equal to "expected":',
  notDeepEqual: 'Expected "actual" not to be loosely deep-equal to:',
  sameStructure: "Values have same structure but are not reference-equal:",
  notDeepEqualUnequal: "Expected values not to be loosely deep-equal:",
};

// Two one-line values this short together print as "a !== b".
var kInlineWidth = 12;
// A value's text over this many lines prints its first lines only; a diff stops past this many.
var kMaxLines = 50;
var kKeptLines = 46;
// The lines shown of a run both values share, at the start and at the end of the run.
var kRunEdge = 2;

// The escapes of the current message: set per message, empty when stderr shows no colours.
var paint = { blue: "", green: "", red: "", plain: "" };

function choosePaint() {
  var stderr = process.stderr;
  var on = !!(stderr && stderr.isTTY && (typeof stderr.hasColors !== "function" || stderr.hasColors()));
  paint.blue = on ? "\u001b[34m" : "";
  paint.green = on ? "\u001b[32m" : "";
  paint.red = on ? "\u001b[31m" : "";
  paint.plain = on ? "\u001b[39m" : "";
}

function dots() {
  return paint.blue + "..." + paint.plain;
}

function isObject(value) {
  return typeof value === "object" && value !== null;
}

function isObjectLike(value) {
  return (typeof value === "object" && value !== null) || typeof value === "function";
}

// Keys sorted so that the two sides line up, and nothing cut off.
function textOf(value) {
  return inspect(value, {
    compact: false, customInspect: false, depth: 1000, maxArrayLength: Infinity,
    showHidden: false, showProxy: false, sorted: true, getters: true,
  });
}

function withoutColors(text) {
  return inspect.defaultOptions.colors ? text.replace(/\u001b\[\d\d?m/g, "") : text;
}

// A value's text as lines, its first lines only when it is long.
function clippedLines(text) {
  var lines = text.split("\n");
  if (lines.length > kMaxLines) {
    lines.length = kKeptLines;
    lines.push(dots());
  }
  return lines;
}

// For two differing one-line texts: the whole message when both are short primitives, otherwise
// a caret under the first differing column when the two fit a terminal line.
function oneLineForms(actual, expected, actualLine, expectedLine, operator) {
  var left = withoutColors(actualLine);
  var right = withoutColors(expectedLine);
  var width = left.length + right.length;
  if (width <= kInlineWidth) {
    // 0 and -0 are the one pair of primitives that read alike enough to need the diff.
    if (!isObject(actual) && !isObject(expected) && !(actual === 0 && expected === 0))
      return { message: kHeaders[operator] + "\n\n" + actualLine + " !== " + expectedLine + "\n" };
    return { caret: "" };
  }
  var columns = process.stderr && process.stderr.isTTY ? process.stderr.columns : 80;
  if (operator === "strictEqualObject" || !(width < columns))
    return { caret: "" };
  var column = 0;
  while (left[column] === right[column])
    column++;
  return { caret: column > 2 ? "\n  " + " ".repeat(column) + "^" : "" };
}

// How the two texts compare line by line, after their common ending is taken off: a line both
// have (a trailing comma aside), a changed line, or a line only the longer text has.
var kSame = 0;
var kChanged = 1;
var kExtra = 2;

function compareLines(left, right) {
  var rows = [];
  var count = Math.max(left.length, right.length);
  var longer = left.length >= right.length ? left : right;
  for (var at = 0; at < count; at++) {
    if (at >= left.length || at >= right.length) {
      rows.push({ kind: kExtra, actual: longer[at], expected: longer[at], shown: longer[at] });
      continue;
    }
    var a = left[at];
    var e = right[at];
    var same = a === e || (a.endsWith(",") && a.slice(0, -1) === e);
    var shown = a;
    if (!same && e.endsWith(",") && e.slice(0, -1) === a) {
      same = true;
      shown = a + ",";
    }
    rows.push({ kind: same ? kSame : kChanged, actual: a, expected: e, shown });
  }
  return rows;
}

// Writes the rows as "+ actual" / "- expected" lines. A block of changes prints its actual lines
// before its expected ones; a run of shared lines shows its first and last two with "..." between.
function renderRows(rows, actualIsLonger) {
  var body = "";
  var pending = "";
  var printed = 0;
  var skipped = false;
  var runStart = -1;
  var plus = paint.green + "+" + paint.plain + " ";
  var minus = paint.red + "-" + paint.plain + " ";

  // The shared run before row `at` ends; its last lines are read from the side that goes on.
  function closeRun(at, side) {
    var length = runStart < 0 ? 0 : at - runStart;
    runStart = -1;
    if (length <= kRunEdge)
      return;
    var hidden = length - 2 * kRunEdge;
    var first = at - Math.min(length - kRunEdge, kRunEdge + 1);
    if (hidden > 1) {
      body += "\n" + dots();
      skipped = true;
      first = at - kRunEdge;
    }
    for (var k = first; k < at; k++) {
      body += "\n  " + rows[k][side];
      printed++;
    }
  }

  for (var at = 0; at < rows.length; at++) {
    var row = rows[at];
    if (row.kind === kSame) {
      body += pending;
      pending = "";
      if (runStart < 0)
        runStart = at;
      if (at - runStart < kRunEdge) {
        body += "\n  " + row.shown;
        printed++;
      }
    } else if (row.kind === kChanged) {
      closeRun(at, "actual");
      body += "\n" + plus + row.actual;
      pending += "\n" + minus + row.expected;
      printed += 2;
    } else {
      closeRun(at, actualIsLonger ? "actual" : "expected");
      if (actualIsLonger)
        body += "\n" + plus + row.actual;
      else
        pending += "\n" + minus + row.expected;
      printed++;
    }
    if (printed > kMaxLines && at < rows.length - 2)
      return { body: body + "\n" + dots() + pending + "\n" + dots(), skipped: true, cut: true };
  }
  return { body: body + pending, skipped, cut: false };
}

// The diff message of strictEqual and deepStrictEqual.
function diffMessage(actual, expected, operator) {
  if (operator === "strictEqual" && isObjectLike(actual) && isObjectLike(expected) &&
      typeof actual === typeof expected)
    operator = "strictEqualObject";
  var actualText = textOf(actual);
  var left = actualText.split("\n");
  var right = textOf(expected).split("\n");
  var caret = "";
  if (left.length === 1 && right.length === 1 && left[0] !== right[0]) {
    var forms = oneLineForms(actual, expected, left[0], right[0], operator);
    if (forms.message)
      return forms.message;
    caret = forms.caret;
  }

  var shared = 0;
  while (shared < left.length && shared < right.length &&
         left[left.length - 1 - shared] === right[right.length - 1 - shared])
    shared++;
  if (shared === left.length && shared === right.length)
    return kHeaders.sameStructure + "\n\n" + clippedLines(actualText).join("\n") + "\n";
  var ending = left.splice(left.length - shared, shared);
  right.length -= shared;

  // The common ending shows whole up to four lines; longer, its first line, "..." and its last three.
  var endingSkipped = ending.length > 4;
  if (endingSkipped)
    ending = [ending[0], null, ...ending.slice(-3)];
  var endingText = "";
  for (var line of ending)
    endingText += line === null ? "\n" + dots() : "\n  " + line;

  var rendered = renderRows(compareLines(left, right), left.length >= right.length);
  var header = kHeaders[operator] + "\n" + paint.green + "+ actual" + paint.plain + " " + paint.red + "- expected" + paint.plain;
  var skipNote = rendered.skipped || endingSkipped ? " " + dots() + " Lines skipped" : "";
  return header + skipNote + "\n" + rendered.body + (rendered.cut ? "" : endingText + caret);
}

// notStrictEqual and notDeepStrictEqual show the one value.
function unequalMessage(actual, operator) {
  if (operator === "notStrictEqual" && isObjectLike(actual))
    operator = "notStrictEqualObject";
  var lines = clippedLines(textOf(actual));
  if (lines.length > 1)
    return kHeaders[operator] + "\n\n" + lines.join("\n") + "\n";
  return kHeaders[operator] + (lines[0].length > 5 ? "\n\n" : " ") + lines[0];
}

function clip(text, limit) {
  return text.length > limit ? text.slice(0, limit - 3) + "..." : text;
}

// The loose comparisons and any other operator show both values, each cut to 512 characters.
function valuesMessage(actual, expected, operator) {
  var actualText = textOf(actual);
  var expectedText = textOf(expected);
  if (operator === "notDeepEqual" && actualText === expectedText)
    return clip(kHeaders.notDeepEqual + "\n\n" + actualText, 1024);
  actualText = clip(actualText, 512);
  expectedText = clip(expectedText, 512);
  if (operator === "deepEqual")
    return kHeaders.deepEqual + "\n\n" + actualText + "\n\nshould loosely deep-equal\n\n" + expectedText;
  if (operator === "notDeepEqual")
    return kHeaders.notDeepEqualUnequal + "\n\n" + actualText + "\n\nshould not loosely deep-equal\n\n" + expectedText;
  return actualText + " " + operator + " " + expectedText;
}

// Two errors compare by their own fields and prototype; the stack would only print noise.
function errorForDiff(error) {
  var copy = Object.assign({ __proto__: Object.getPrototypeOf(error) }, error);
  Object.defineProperty(copy, "message", { __proto__: null, value: error.message });
  return copy;
}

function isErrorWithStack(value) {
  return isObject(value) && "stack" in value && value instanceof Error;
}

function generatedMessage(actual, expected, operator) {
  choosePaint();
  if (operator === "deepStrictEqual" || operator === "strictEqual")
    return diffMessage(actual, expected, operator);
  if (operator === "notDeepStrictEqual" || operator === "notStrictEqual")
    return unequalMessage(actual, operator);
  return valuesMessage(actual, expected, operator);
}

class AssertionError extends Error {
  constructor(options) {
    validateObject(options, "options");
    var { message, operator, stackStartFn, details, actual, expected } = options;
    // The copies are what the error keeps as well.
    if (message == null && isErrorWithStack(actual) && isErrorWithStack(expected)) {
      actual = errorForDiff(actual);
      expected = errorForDiff(expected);
    }
    super(message != null ? String(message) : generatedMessage(actual, expected, operator));
    this.generatedMessage = !message;
    // The stack's first line reads "AssertionError [ERR_ASSERTION]: ..."; the name is plain after.
    Object.defineProperty(this, "name", {
      __proto__: null, value: "AssertionError [ERR_ASSERTION]", enumerable: false, writable: true, configurable: true,
    });
    this.code = "ERR_ASSERTION";
    if (details) {
      this.actual = @undefined;
      this.expected = @undefined;
      this.operator = @undefined;
      for (var at = 0; at < details.length; at++) {
        var detail = details[at];
        this["message " + at] = detail.message;
        this["actual " + at] = detail.actual;
        this["expected " + at] = detail.expected;
        this["operator " + at] = detail.operator;
        this["stack trace " + at] = detail.stack;
      }
    } else {
      this.actual = actual;
      this.expected = expected;
      this.operator = operator;
    }
    Error.captureStackTrace(this, stackStartFn || AssertionError);
    // Reading the stack fixes it with the long name before the name changes.
    this.stack;
    Object.defineProperty(this, "stack", { __proto__: null, enumerable: false });
    this.name = "AssertionError";
  }

  toString() {
    return this.name + " [" + this.code + "]: " + this.message;
  }

  // `actual` and `expected` print at the least depth (the message shows them already), long
  // strings shortened.
  [inspect.custom](recurseTimes, ctx) {
    var { actual, expected } = this;
    if (typeof actual === "string")
      this.actual = shortened(actual);
    if (typeof expected === "string")
      this.expected = shortened(expected);
    try {
      return inspect(this, { ...ctx, customInspect: false, depth: 0 });
    } finally {
      this.actual = actual;
      this.expected = expected;
    }
  }
}

// Ten lines at most; a long single string keeps what follows its first 512 characters, as node's.
function shortened(text) {
  var lines = text.split("\n", 11);
  if (lines.length > 10)
    return lines.slice(0, 10).join("\n") + "\n...";
  return text.length > 512 ? text.slice(512) + "..." : text;
}

export default AssertionError;
