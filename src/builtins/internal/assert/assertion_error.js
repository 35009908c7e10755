// internal:assert/assertion_error: node's AssertionError, with the messages node 20 composes: a
// line diff of the two inspected values for the strict comparisons, the inspected values for the
// others.
var { inspect } = require("internal:util/inspect");
var { validateObject } = require("internal:validators");

var kReadableOperator = {
  deepStrictEqual: "Expected values to be strictly deep-equal:",
  strictEqual: "Expected values to be strictly equal:",
  strictEqualObject: 'Expected "actual" to be reference-equal to "expected":',
  deepEqual: "Expected values to be loosely deep-equal:",
  notDeepStrictEqual: 'Expected "actual" not to be strictly deep-equal to:',
  notStrictEqual: 'Expected "actual" to be strictly unequal to:',
  notStrictEqualObject: 'Expected "actual" not to be reference-equal to "expected":',
  notDeepEqual: 'Expected "actual" not to be loosely deep-equal to:',
  notIdentical: "Values identical but not reference-equal:",
  notDeepEqualUnequal: "Expected values not to be loosely deep-equal:",
};

// Comparing two values whose inspected text fits this many characters shows "a !== b".
var kMaxShortLength = 12;

var blue = "";
var green = "";
var red = "";
var white = "";

// An error's own properties with its prototype, without the stack that would print.
function copyError(source) {
  var target = Object.assign({ __proto__: Object.getPrototypeOf(source) }, source);
  Object.defineProperty(target, "message", { __proto__: null, value: source.message });
  return target;
}

function inspectValue(value) {
  // The formatter sorts keys so the two sides line up; depth enough for the whole value.
  return inspect(value, { compact: false, customInspect: false, depth: 1000, maxArrayLength: Infinity, showHidden: false, showProxy: false, sorted: true, getters: true });
}

function removeColors(text) {
  return text.replace(/\u001b\[\d\d?m/g, "");
}

function createErrDiff(actual, expected, operator) {
  var other = "";
  var res = "";
  var end = "";
  var skipped = false;
  var actualInspected = inspectValue(actual);
  var actualLines = actualInspected.split("\n");
  var expectedLines = inspectValue(expected).split("\n");
  var i = 0;
  var indicator = "";

  if (operator === "strictEqual" &&
      ((typeof actual === "object" && actual !== null && typeof expected === "object" && expected !== null) ||
       (typeof actual === "function" && typeof expected === "function")))
    operator = "strictEqualObject";

  // Two one-line values: "a !== b" when short, else a mark under the first difference.
  if (actualLines.length === 1 && expectedLines.length === 1 && actualLines[0] !== expectedLines[0]) {
    var colors = inspect.defaultOptions.colors;
    var actualRaw = colors ? removeColors(actualLines[0]) : actualLines[0];
    var expectedRaw = colors ? removeColors(expectedLines[0]) : expectedLines[0];
    var inputLength = actualRaw.length + expectedRaw.length;
    if (inputLength <= kMaxShortLength) {
      if ((typeof actual !== "object" || actual === null) && (typeof expected !== "object" || expected === null) && (actual !== 0 || expected !== 0))
        return `${kReadableOperator[operator]}\n\n${actualLines[0]} !== ${expectedLines[0]}\n`;
    } else if (operator !== "strictEqualObject") {
      var maxLength = process.stderr && process.stderr.isTTY ? process.stderr.columns : 80;
      if (inputLength < maxLength) {
        while (actualRaw[i] === expectedRaw[i])
          i++;
        if (i > 2) {
          indicator = `\n  ${" ".repeat(i)}^`;
          i = 0;
        }
      }
    }
  }

  // The lines both end with are shown once (three at most), the rest of them skipped.
  var a = actualLines[actualLines.length - 1];
  var b = expectedLines[expectedLines.length - 1];
  while (a === b) {
    if (i++ < 3)
      end = `\n  ${a}${end}`;
    else
      other = a;
    actualLines.pop();
    expectedLines.pop();
    if (actualLines.length === 0 || expectedLines.length === 0)
      break;
    a = actualLines[actualLines.length - 1];
    b = expectedLines[expectedLines.length - 1];
  }

  var maxLines = Math.max(actualLines.length, expectedLines.length);
  if (maxLines === 0) {
    // Equal texts of values that are not the same (two symbols, two functions).
    var allLines = actualInspected.split("\n");
    if (allLines.length > 50) {
      allLines[46] = `${blue}...${white}`;
      while (allLines.length > 47)
        allLines.pop();
    }
    return `${kReadableOperator.notIdentical}\n\n${allLines.join("\n")}\n`;
  }

  if (i >= 5) {
    end = `\n${blue}...${white}${end}`;
    skipped = true;
  }
  if (other !== "") {
    end = `\n  ${other}${end}`;
    other = "";
  }

  var printedLines = 0;
  var identical = 0;
  var msg = kReadableOperator[operator] + `\n${green}+ actual${white} ${red}- expected${white}`;
  var skippedMsg = ` ${blue}...${white} Lines skipped`;

  var lines = actualLines;
  var plusMinus = `${green}+${white}`;
  var shorter = expectedLines.length;
  if (actualLines.length < maxLines) {
    lines = expectedLines;
    plusMinus = `${red}-${white}`;
    shorter = actualLines.length;
  }

  // Up to two identical lines after a difference show, and two before the next one; longer runs
  // are cut to "...".
  function flushIdentical(source, at) {
    if (identical > 2) {
      if (identical > 3) {
        if (identical > 4) {
          if (identical === 5) {
            res += `\n  ${source[at - 3]}`;
            printedLines++;
          } else {
            res += `\n${blue}...${white}`;
            skipped = true;
          }
        }
        res += `\n  ${source[at - 2]}`;
        printedLines++;
      }
      res += `\n  ${source[at - 1]}`;
      printedLines++;
    }
    identical = 0;
  }

  for (i = 0; i < maxLines; i++) {
    if (shorter < i + 1) {
      // Only the longer side has lines left.
      flushIdentical(lines, i);
      if (lines === actualLines)
        res += `\n${plusMinus} ${lines[i]}`;
      else
        other += `\n${plusMinus} ${lines[i]}`;
      printedLines++;
    } else {
      var expectedLine = expectedLines[i];
      var actualLine = actualLines[i];
      var divergingLines = actualLine !== expectedLine && (!actualLine.endsWith(",") || actualLine.slice(0, -1) !== expectedLine);
      // A line that differs by its trailing comma only is the same line.
      if (divergingLines && expectedLine.endsWith(",") && expectedLine.slice(0, -1) === actualLine) {
        divergingLines = false;
        actualLine += ",";
      }
      if (divergingLines) {
        flushIdentical(actualLines, i);
        // Differing lines group as +++--- rather than +-+-.
        res += `\n${green}+${white} ${actualLine}`;
        other += `\n${red}-${white} ${expectedLine}`;
        printedLines += 2;
      } else {
        res += other;
        other = "";
        identical++;
        if (identical <= 2) {
          res += `\n  ${actualLine}`;
          printedLines++;
        }
      }
    }
    if (printedLines > 50 && i < maxLines - 2)
      return `${msg}${skippedMsg}\n${res}\n${blue}...${white}${other}\n${blue}...${white}`;
  }
  return `${msg}${skipped ? skippedMsg : ""}\n${res}${other}${end}${indicator}`;
}

function setColors() {
  var stderr = process.stderr;
  var colored = stderr && stderr.isTTY && (typeof stderr.hasColors !== "function" || stderr.hasColors());
  blue = colored ? "\u001b[34m" : "";
  green = colored ? "\u001b[32m" : "";
  white = colored ? "\u001b[39m" : "";
  red = colored ? "\u001b[31m" : "";
}

class AssertionError extends Error {
  constructor(options) {
    validateObject(options, "options");
    var { message, operator, stackStartFn, details } = options;
    var { actual, expected } = options;
    if (message != null) {
      super(String(message));
    } else {
      setColors();
      if (typeof actual === "object" && actual !== null && typeof expected === "object" && expected !== null &&
          "stack" in actual && actual instanceof Error && "stack" in expected && expected instanceof Error) {
        actual = copyError(actual);
        expected = copyError(expected);
      }
      if (operator === "deepStrictEqual" || operator === "strictEqual") {
        super(createErrDiff(actual, expected, operator));
      } else if (operator === "notDeepStrictEqual" || operator === "notStrictEqual") {
        var base = kReadableOperator[operator];
        var res = inspectValue(actual).split("\n");
        if (operator === "notStrictEqual" && ((typeof actual === "object" && actual !== null) || typeof actual === "function"))
          base = kReadableOperator.notStrictEqualObject;
        if (res.length > 50) {
          res[46] = `${blue}...${white}`;
          while (res.length > 47)
            res.pop();
        }
        if (res.length === 1)
          super(`${base}${res[0].length > 5 ? "\n\n" : " "}${res[0]}`);
        else
          super(`${base}\n\n${res.join("\n")}\n`);
      } else {
        var text = inspectValue(actual);
        var otherText = inspectValue(expected);
        var knownOperator = kReadableOperator[operator];
        if (operator === "notDeepEqual" && text === otherText) {
          text = `${knownOperator}\n\n${text}`;
          if (text.length > 1024)
            text = `${text.slice(0, 1021)}...`;
          super(text);
        } else {
          if (text.length > 512)
            text = `${text.slice(0, 509)}...`;
          if (otherText.length > 512)
            otherText = `${otherText.slice(0, 509)}...`;
          if (operator === "deepEqual") {
            text = `${knownOperator}\n\n${text}\n\nshould loosely deep-equal\n\n`;
          } else {
            var newOperator = kReadableOperator[`${operator}Unequal`];
            if (newOperator)
              text = `${newOperator}\n\n${text}\n\nshould not loosely deep-equal\n\n`;
            else
              otherText = ` ${operator} ${otherText}`;
          }
          super(`${text}${otherText}`);
        }
      }
    }
    this.generatedMessage = !message;
    // The stack's first line reads "AssertionError [ERR_ASSERTION]: ..."; then the plain name.
    Object.defineProperty(this, "name", { __proto__: null, value: "AssertionError [ERR_ASSERTION]", enumerable: false, writable: true, configurable: true });
    this.code = "ERR_ASSERTION";
    if (details) {
      this.actual = @undefined;
      this.expected = @undefined;
      this.operator = @undefined;
      for (var i = 0; i < details.length; i++) {
        this["message " + i] = details[i].message;
        this["actual " + i] = details[i].actual;
        this["expected " + i] = details[i].expected;
        this["operator " + i] = details[i].operator;
        this["stack trace " + i] = details[i].stack;
      }
    } else {
      this.actual = actual;
      this.expected = expected;
      this.operator = operator;
    }
    Error.captureStackTrace(this, stackStartFn || AssertionError);
    this.stack;
    Object.defineProperty(this, "stack", { __proto__: null, enumerable: false });
    this.name = "AssertionError";
  }

  toString() {
    return `${this.name} [${this.code}]: ${this.message}`;
  }

  // As node's: `actual` and `expected` show at the least depth (the message already shows them),
  // long strings cut.
  [inspect.custom](recurseTimes, ctx) {
    var tmpActual = this.actual;
    var tmpExpected = this.expected;
    if (typeof this.actual === "string")
      this.actual = addEllipsis(this.actual);
    if (typeof this.expected === "string")
      this.expected = addEllipsis(this.expected);
    try {
      return inspect(this, { ...ctx, customInspect: false, depth: 0 });
    } finally {
      this.actual = tmpActual;
      this.expected = tmpExpected;
    }
  }
}

// Node's cut (it keeps what follows the first 512 characters of a long line).
function addEllipsis(string) {
  var lines = string.split("\n", 11);
  if (lines.length > 10) {
    lines.length = 10;
    return `${lines.join("\n")}\n...`;
  } else if (string.length > 512) {
    return `${string.slice(512)}...`;
  }
  return string;
}

export default AssertionError;
