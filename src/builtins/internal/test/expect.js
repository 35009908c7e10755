// internal:test/expect: `expect(value)` and its matchers, the asymmetric matchers and
// `expect.extend`, the value printer and the diff of failure messages, and snapshot files. A failed
// check throws a plain Error whose message is the matcher header and a body, with colour markup
// rendered as standard error's colour setting says.
var hooks = {
  updateSnapshots: false, isCI: function () { return false; }, colors: function () { return false; },
  countOnRunner: function () {}, fileRun: function () { return null; },
};
var currentEntry = null;
var peek = Kiv.peek;
var nativeDeepEquals = Kiv.deepEquals;
var peekStatus = Kiv.peek.status;
function noop() {}
var ObjectIs = Object.is;
var hasOwn = Object.prototype.hasOwnProperty;
var ObjectDefineProperty = Object.defineProperty;

function attach(runnerHooks) { hooks = runnerHooks; }
function setCurrentEntry(entry) { currentEntry = entry; }

// ---------------------------------------------------------------------------------------------
// Markup and the value printer.

var markupCodes = {
  __proto__: null, r: "\x1b[0m", b: "\x1b[1m", d: "\x1b[2m", red: "\x1b[31m", green: "\x1b[32m", yellow: "\x1b[33m",
  blue: "\x1b[34m", magenta: "\x1b[35m", cyan: "\x1b[36m",
};

function render(markup) {
  var colors = hooks.colors();
  return markup.replace(/\\([<>])|<\/?([a-z]+)>/g, function (whole, escaped, tag) {
    if (escaped) return escaped;
    var code = markupCodes[tag];
    if (code === @undefined) return whole;
    return colors ? code : "";
  });
}

// Values go into markup: their own "<" and ">" must print as they are.
function esc(text) { return String(text).replace(/[<>]/g, "\\$&"); }

function isAsymmetric(value) {
  return value !== null && typeof value === "object" && value.$$typeof === asymmetricTag;
}

function className(value) {
  var proto = Object.getPrototypeOf(value);
  if (proto === null) return "Object";
  var ctor = proto.constructor;
  return typeof ctor === "function" && ctor.name ? ctor.name : "Object";
}

function quote(text) { return JSON.stringify(text); }

// A jest-like text form: nested values one property a line, so that diffs show the lines that differ.
function format(value, indent, seen) {
  indent = indent || "";
  seen = seen || [];
  switch (typeof value) {
  case "string": return quote(value);
  case "number": return ObjectIs(value, -0) ? "-0" : String(value);
  case "bigint": return value + "n";
  case "boolean": return String(value);
  case "undefined": return "undefined";
  case "symbol": return value.toString();
  case "function": return "[Function" + (value.name ? " " + value.name : "") + "]";
  }
  if (value === null) return "null";
  if (isAsymmetric(value)) return value.toAsymmetricMatcher ? value.toAsymmetricMatcher() : value.toString();
  if (seen.indexOf(value) !== -1) return "[Circular]";
  if (value instanceof Date) return isNaN(value.getTime()) ? "Date { NaN }" : value.toISOString();
  if (value instanceof RegExp) return value.toString();
  if (value instanceof Error) return "[" + (value.name || "Error") + ": " + value.message + "]";
  if (value instanceof String || value instanceof Number || value instanceof Boolean)
    return "[" + className(value) + ": " + format(value.valueOf()) + "]";
  if (typeof Promise === "function" && value instanceof Promise) return "Promise {}";
  var inner = indent + "  ";
  seen.push(value);
  var text;
  if (Array.isArray(value) || ArrayBuffer.isView(value)) {
    var prefix = Array.isArray(value) ? "" : className(value) + " ";
    if (!value.length) text = prefix + "[]";
    else {
      var items = [];
      for (var i = 0; i < value.length; i++) items.push(inner + (i in value ? format(value[i], inner, seen) : "undefined") + ",");
      text = prefix + "[\n" + items.join("\n") + "\n" + indent + "]";
    }
  } else if (value instanceof Map) {
    var rows = [];
    value.forEach(function (v, k) { rows.push(inner + format(k, inner, seen) + " => " + format(v, inner, seen) + ","); });
    text = rows.length ? "Map {\n" + rows.join("\n") + "\n" + indent + "}" : "Map {}";
  } else if (value instanceof Set) {
    var members = [];
    value.forEach(function (v) { members.push(inner + format(v, inner, seen) + ","); });
    text = members.length ? "Set {\n" + members.join("\n") + "\n" + indent + "}" : "Set {}";
  } else {
    var name = className(value);
    var keys = Object.keys(value).sort();
    var symbols = Object.getOwnPropertySymbols(value).filter(function (s) { return Object.prototype.propertyIsEnumerable.@call(value, s); });
    var lines = [];
    for (var k = 0; k < keys.length; k++) lines.push(inner + quote(keys[k]) + ": " + format(value[keys[k]], inner, seen) + ",");
    for (var s = 0; s < symbols.length; s++) lines.push(inner + symbols[s].toString() + ": " + format(value[symbols[s]], inner, seen) + ",");
    var head = name === "Object" ? "" : name + " ";
    text = lines.length ? head + "{\n" + lines.join("\n") + "\n" + indent + "}" : head + "{}";
  }
  seen.pop();
  return text;
}

// Numbers that matchers print themselves: shortest form, never an exponent.
function plainNumber(n) {
  if (typeof n === "bigint") return String(n);
  if (n !== n) return "NaN";
  if (n === Infinity) return "inf";
  if (n === -Infinity) return "-inf";
  var text = String(n);
  if (!/e/i.test(text)) return text;
  return n.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 });
}

// ---------------------------------------------------------------------------------------------
// The diff of two texts.

// diff-match-patch's diff, written once for strings (the characters of a changed line pair) and for
// arrays of line ids (the lines of two texts). A diff is [op, text]; the search stops at a deadline
// and answers with a coarser script, so a huge input costs bounded time instead of a table.
var DIFF_DELETE = -1, DIFF_INSERT = 1, DIFF_EQUAL = 0;
// Fake timers replace Date; the deadline keeps the real clock.
var clockNow = Date.now;

function seqEmpty(text) { return typeof text === "string" ? "" : []; }
function seqCat(a, b) { return typeof a === "string" ? a + b : a.concat(b); }
function seqIndexOf(text, part, from) {
  if (typeof text === "string") return text.indexOf(part, from);
  outer: for (var i = from; i + part.length <= text.length; i++) {
    for (var j = 0; j < part.length; j++) if (text[i + j] !== part[j]) continue outer;
    return i;
  }
  return -1;
}
function prefixAt(a, ai, b, bi) {
  var n = Math.min(a.length - ai, b.length - bi), i = 0;
  while (i < n && a[ai + i] === b[bi + i]) i++;
  return i;
}
function suffixBefore(a, ai, b, bi) {
  var n = Math.min(ai, bi), i = 0;
  while (i < n && a[ai - 1 - i] === b[bi - 1 - i]) i++;
  return i;
}
function commonPrefix(a, b) { return prefixAt(a, 0, b, 0); }
function commonSuffix(a, b) { return suffixBefore(a, a.length, b, b.length); }

function diffMain(text1, text2, checkLines, deadline, config) {
  var p = commonPrefix(text1, text2);
  if (p === text1.length && p === text2.length) return p ? [[DIFF_EQUAL, text1]] : [];
  var prefix = text1.slice(0, p);
  text1 = text1.slice(p); text2 = text2.slice(p);
  var q = commonSuffix(text1, text2);
  var suffix = text1.slice(text1.length - q);
  text1 = text1.slice(0, text1.length - q); text2 = text2.slice(0, text2.length - q);
  var diffs = diffCompute(text1, text2, checkLines, deadline, config);
  if (p) diffs.unshift([DIFF_EQUAL, prefix]);
  if (q) diffs.push([DIFF_EQUAL, suffix]);
  cleanupMerge(diffs);
  return diffs;
}

function diffCompute(text1, text2, checkLines, deadline, config) {
  if (!text1.length) return [[DIFF_INSERT, text2]];
  if (!text2.length) return [[DIFF_DELETE, text1]];
  var firstLonger = text1.length > text2.length;
  var longText = firstLonger ? text1 : text2, shortText = firstLonger ? text2 : text1;
  var at = seqIndexOf(longText, shortText, 0);
  if (at !== -1) {
    var op = firstLonger ? DIFF_DELETE : DIFF_INSERT;
    return [[op, longText.slice(0, at)], [DIFF_EQUAL, shortText], [op, longText.slice(at + shortText.length)]];
  }
  if (shortText.length === 1) return [[DIFF_DELETE, text1], [DIFF_INSERT, text2]];
  var half = config.timeout ? halfMatch(text1, text2) : null;
  if (half) {
    var left = diffMain(half[0], half[2], checkLines, deadline, config), right = diffMain(half[1], half[3], checkLines, deadline, config);
    return left.concat([[DIFF_EQUAL, half[4]]], right);
  }
  if (checkLines && typeof text1 === "string" && text1.length > config.lineThreshold && text2.length > config.lineThreshold)
    return diffLineMode(text1, text2, deadline, config);
  return diffBisect(text1, text2, deadline, config);
}

// [text1 before, text1 after, text2 before, text2 after, common middle], or null.
function halfMatch(text1, text2) {
  var firstLonger = text1.length > text2.length;
  var longText = firstLonger ? text1 : text2, shortText = firstLonger ? text2 : text1;
  if (longText.length < 4 || shortText.length * 2 < longText.length) return null;
  var quarter = halfMatchAt(longText, shortText, Math.ceil(longText.length / 4));
  var middle = halfMatchAt(longText, shortText, Math.ceil(longText.length / 2));
  var found = !quarter ? middle : !middle ? quarter : quarter[4].length > middle[4].length ? quarter : middle;
  if (!found) return null;
  return firstLonger ? found : [found[2], found[3], found[0], found[1], found[4]];
}

function halfMatchAt(longText, shortText, i) {
  var seed = longText.slice(i, i + Math.floor(longText.length / 4));
  var best = null, bestLength = 0;
  for (var j = seqIndexOf(shortText, seed, 0); j !== -1; j = seqIndexOf(shortText, seed, j + 1)) {
    var after = prefixAt(longText, i, shortText, j), before = suffixBefore(longText, i, shortText, j);
    if (after + before > bestLength) {
      bestLength = after + before;
      best = [longText.slice(0, i - before), longText.slice(i + after), shortText.slice(0, j - before), shortText.slice(j + after), shortText.slice(j - before, j + after)];
    }
  }
  return best && bestLength * 2 >= longText.length ? best : null;
}

function diffLineMode(text1, text2, deadline, config) {
  var lines = [""], index = new Map();
  var toIds = function (text) {
    var ids = [];
    for (var start = 0; start < text.length;) {
      var end = text.indexOf("\n", start);
      end = end === -1 ? text.length : end + 1;
      var line = text.slice(start, end);
      var id = index.get(line);
      if (id === @undefined) { id = lines.length; lines.push(line); index.set(line, id); }
      ids.push(id);
      start = end;
    }
    return ids;
  };
  var ids1 = toIds(text1), ids2 = toIds(text2);
  var diffs = diffMain(ids1, ids2, false, deadline, config).map(function (diff) {
    return [diff[0], diff[1].map(function (id) { return lines[id]; }).join("")];
  });
  cleanupSemantic(diffs);
  // Replaced blocks of lines are diffed again character by character.
  diffs.push([DIFF_EQUAL, ""]);
  var pointer = 0, deletes = 0, inserts = 0, deleted = "", inserted = "";
  for (; pointer < diffs.length; pointer++) {
    var op = diffs[pointer][0];
    if (op === DIFF_INSERT) { inserts++; inserted += diffs[pointer][1]; continue; }
    if (op === DIFF_DELETE) { deletes++; deleted += diffs[pointer][1]; continue; }
    if (deletes && inserts) {
      pointer -= deletes + inserts;
      var redone = diffMain(deleted, inserted, false, deadline, config);
      diffs.splice.@apply(diffs, [pointer, deletes + inserts].concat(redone));
      pointer += redone.length;
    }
    deletes = inserts = 0; deleted = inserted = "";
  }
  diffs.pop();
  return diffs;
}

// Myers's search from both ends for the middle snake, split there and solved recursively.
function diffBisect(text1, text2, deadline, config) {
  var n = text1.length, m = text2.length;
  var maxD = Math.ceil((n + m) / 2), offset = maxD, size = 2 * maxD;
  var forward = new Array(size).fill(-1), reverse = new Array(size).fill(-1);
  forward[offset + 1] = 0; reverse[offset + 1] = 0;
  var delta = n - m, front = delta % 2 !== 0;
  var k1start = 0, k1end = 0, k2start = 0, k2end = 0;
  for (var d = 0; d < maxD; d++) {
    if (clockNow() > deadline) break;
    for (var k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
      var i1 = offset + k1;
      var x1 = k1 === -d || (k1 !== d && forward[i1 - 1] < forward[i1 + 1]) ? forward[i1 + 1] : forward[i1 - 1] + 1;
      var y1 = x1 - k1;
      while (x1 < n && y1 < m && text1[x1] === text2[y1]) { x1++; y1++; }
      forward[i1] = x1;
      if (x1 > n) k1end += 2;
      else if (y1 > m) k1start += 2;
      else if (front) {
        var j1 = offset + delta - k1;
        if (j1 >= 0 && j1 < size && reverse[j1] !== -1 && x1 >= n - reverse[j1]) return diffBisectSplit(text1, text2, x1, y1, deadline, config);
      }
    }
    for (var k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
      var i2 = offset + k2;
      var x2 = k2 === -d || (k2 !== d && reverse[i2 - 1] < reverse[i2 + 1]) ? reverse[i2 + 1] : reverse[i2 - 1] + 1;
      var y2 = x2 - k2;
      while (x2 < n && y2 < m && text1[n - x2 - 1] === text2[m - y2 - 1]) { x2++; y2++; }
      reverse[i2] = x2;
      if (x2 > n) k2end += 2;
      else if (y2 > m) k2start += 2;
      else if (!front) {
        var j2 = offset + delta - k2;
        if (j2 >= 0 && j2 < size && forward[j2] !== -1) {
          var fx = forward[j2], fy = offset + fx - j2;
          if (fx >= n - x2) return diffBisectSplit(text1, text2, fx, fy, deadline, config);
        }
      }
    }
  }
  return [[DIFF_DELETE, text1], [DIFF_INSERT, text2]];
}

function diffBisectSplit(text1, text2, x, y, deadline, config) {
  return diffMain(text1.slice(0, x), text2.slice(0, y), false, deadline, config)
    .concat(diffMain(text1.slice(x), text2.slice(y), false, deadline, config));
}

// Joins neighbours of one kind, factors common ends of a replacement into the equalities around it,
// and slides single edits over equalities when that merges them.
function cleanupMerge(diffs) {
  var empty = seqEmpty(diffs.length ? diffs[0][1] : "");
  diffs.push([DIFF_EQUAL, empty]);
  var pointer = 0, deletes = 0, inserts = 0, deleted = empty, inserted = empty;
  while (pointer < diffs.length) {
    var op = diffs[pointer][0];
    if (op === DIFF_INSERT) { inserts++; inserted = seqCat(inserted, diffs[pointer][1]); pointer++; continue; }
    if (op === DIFF_DELETE) { deletes++; deleted = seqCat(deleted, diffs[pointer][1]); pointer++; continue; }
    if (deletes + inserts > 1) {
      if (deletes && inserts) {
        var common = commonPrefix(inserted, deleted);
        if (common) {
          var before = pointer - deletes - inserts;
          if (before > 0 && diffs[before - 1][0] === DIFF_EQUAL) diffs[before - 1][1] = seqCat(diffs[before - 1][1], inserted.slice(0, common));
          else { diffs.unshift([DIFF_EQUAL, inserted.slice(0, common)]); pointer++; }
          inserted = inserted.slice(common); deleted = deleted.slice(common);
        }
        common = commonSuffix(inserted, deleted);
        if (common) {
          diffs[pointer][1] = seqCat(inserted.slice(inserted.length - common), diffs[pointer][1]);
          inserted = inserted.slice(0, inserted.length - common); deleted = deleted.slice(0, deleted.length - common);
        }
      }
      pointer -= deletes + inserts;
      diffs.splice(pointer, deletes + inserts);
      if (deleted.length) diffs.splice(pointer++, 0, [DIFF_DELETE, deleted]);
      if (inserted.length) diffs.splice(pointer++, 0, [DIFF_INSERT, inserted]);
      pointer++;
    } else if (pointer !== 0 && diffs[pointer - 1][0] === DIFF_EQUAL) {
      diffs[pointer - 1][1] = seqCat(diffs[pointer - 1][1], diffs[pointer][1]);
      diffs.splice(pointer, 1);
    } else pointer++;
    deletes = inserts = 0;
    deleted = inserted = empty;
  }
  if (!diffs[diffs.length - 1][1].length) diffs.pop();
  var changed = false;
  for (pointer = 1; pointer < diffs.length - 1; pointer++) {
    if (diffs[pointer - 1][0] !== DIFF_EQUAL || diffs[pointer + 1][0] !== DIFF_EQUAL) continue;
    var previous = diffs[pointer - 1][1], edit = diffs[pointer][1], next = diffs[pointer + 1][1];
    if (commonSuffix(edit, previous) === previous.length) {
      diffs[pointer][1] = seqCat(previous, edit.slice(0, edit.length - previous.length));
      diffs[pointer + 1][1] = seqCat(previous, next);
      diffs.splice(pointer - 1, 1);
      changed = true;
    } else if (commonPrefix(edit, next) === next.length) {
      diffs[pointer - 1][1] = seqCat(previous, next);
      diffs[pointer][1] = seqCat(edit.slice(next.length), next);
      diffs.splice(pointer + 1, 1);
      changed = true;
    }
  }
  if (changed) cleanupMerge(diffs);
}

// Character diffs only: turns runs of tiny equalities into replacements, moves edits to word and
// line boundaries, and pulls overlaps of a deletion and an insertion out as an equality.
function cleanupSemantic(diffs) {
  var changed = false, equalities = [], lastEquality = null, pointer = 0;
  var inserted1 = 0, deleted1 = 0, inserted2 = 0, deleted2 = 0;
  while (pointer < diffs.length) {
    if (diffs[pointer][0] === DIFF_EQUAL) {
      equalities.push(pointer);
      inserted1 = inserted2; deleted1 = deleted2; inserted2 = deleted2 = 0;
      lastEquality = diffs[pointer][1];
    } else {
      if (diffs[pointer][0] === DIFF_INSERT) inserted2 += diffs[pointer][1].length; else deleted2 += diffs[pointer][1].length;
      if (lastEquality && lastEquality.length <= Math.max(inserted1, deleted1) && lastEquality.length <= Math.max(inserted2, deleted2)) {
        var at = equalities[equalities.length - 1];
        diffs.splice(at, 0, [DIFF_DELETE, lastEquality]);
        diffs[at + 1][0] = DIFF_INSERT;
        equalities.pop(); equalities.pop();
        pointer = equalities.length ? equalities[equalities.length - 1] : -1;
        inserted1 = deleted1 = inserted2 = deleted2 = 0;
        lastEquality = null;
        changed = true;
      }
    }
    pointer++;
  }
  if (changed) cleanupMerge(diffs);
  cleanupSemanticLossless(diffs);
  for (pointer = 1; pointer < diffs.length; pointer++) {
    if (diffs[pointer - 1][0] !== DIFF_DELETE || diffs[pointer][0] !== DIFF_INSERT) continue;
    var deletion = diffs[pointer - 1][1], insertion = diffs[pointer][1];
    var overlap1 = commonOverlap(deletion, insertion), overlap2 = commonOverlap(insertion, deletion);
    if (overlap1 >= overlap2) {
      if (overlap1 >= deletion.length / 2 || overlap1 >= insertion.length / 2) {
        diffs.splice(pointer, 0, [DIFF_EQUAL, insertion.slice(0, overlap1)]);
        diffs[pointer - 1][1] = deletion.slice(0, deletion.length - overlap1);
        diffs[pointer + 1][1] = insertion.slice(overlap1);
        pointer++;
      }
    } else if (overlap2 >= deletion.length / 2 || overlap2 >= insertion.length / 2) {
      diffs.splice(pointer, 0, [DIFF_EQUAL, deletion.slice(0, overlap2)]);
      diffs[pointer - 1] = [DIFF_INSERT, insertion.slice(0, insertion.length - overlap2)];
      diffs[pointer + 1] = [DIFF_DELETE, deletion.slice(overlap2)];
      pointer++;
    }
    pointer++;
  }
}

function cleanupSemanticLossless(diffs) {
  for (var pointer = 1; pointer < diffs.length - 1; pointer++) {
    if (diffs[pointer - 1][0] !== DIFF_EQUAL || diffs[pointer + 1][0] !== DIFF_EQUAL) continue;
    var equality1 = diffs[pointer - 1][1], edit = diffs[pointer][1], equality2 = diffs[pointer + 1][1];
    var common = commonSuffix(equality1, edit);
    if (common) {
      var shared = edit.slice(edit.length - common);
      equality1 = equality1.slice(0, equality1.length - common);
      edit = shared + edit.slice(0, edit.length - common);
      equality2 = shared + equality2;
    }
    var best1 = equality1, bestEdit = edit, best2 = equality2;
    var bestScore = semanticScore(equality1, edit) + semanticScore(edit, equality2);
    while (equality2.length && edit[0] === equality2[0]) {
      equality1 += edit[0];
      edit = edit.slice(1) + equality2[0];
      equality2 = equality2.slice(1);
      var score = semanticScore(equality1, edit) + semanticScore(edit, equality2);
      if (score >= bestScore) { bestScore = score; best1 = equality1; bestEdit = edit; best2 = equality2; }
    }
    if (diffs[pointer - 1][1] === best1) continue;
    if (best1) diffs[pointer - 1][1] = best1; else { diffs.splice(pointer - 1, 1); pointer--; }
    diffs[pointer][1] = bestEdit;
    if (best2) diffs[pointer + 1][1] = best2; else { diffs.splice(pointer + 1, 1); pointer--; }
  }
}

// How good a boundary between two texts is for a reader: 6 at an end, 0 inside a word.
function semanticScore(one, two) {
  if (!one || !two) return 6;
  var c1 = one[one.length - 1], c2 = two[0];
  var other1 = !/[A-Za-z0-9]/.test(c1), other2 = !/[A-Za-z0-9]/.test(c2);
  var space1 = /[ \t\n\f\r]/.test(c1), space2 = /[ \t\n\f\r]/.test(c2);
  var break1 = space1 && c1 !== " ", break2 = space2 && c2 !== " ";
  if ((break1 && /\n\r?\n$/.test(one)) || (break2 && /^\r?\n\r?\n/.test(two))) return 5;
  if (break1 || break2) return 4;
  if (other1 && !space1 && space2) return 3;
  if (space1 || space2) return 2;
  if (other1 || other2) return 1;
  return 0;
}

// The longest end of `text1` that starts `text2`.
function commonOverlap(text1, text2) {
  var length1 = text1.length, length2 = text2.length;
  if (!length1 || !length2) return 0;
  if (length1 > length2) text1 = text1.slice(length1 - length2);
  else if (length1 < length2) text2 = text2.slice(0, length1);
  var length = Math.min(length1, length2);
  if (text1 === text2) return length;
  var best = 0;
  for (var size = 1;;) {
    var found = text2.indexOf(text1.slice(length - size));
    if (found === -1) return best;
    size += found;
    if (found === 0 || text1.slice(length - size) === text2.slice(0, size)) { best = size; size++; }
  }
}

var lineDiffConfig = { timeout: 200, lineThreshold: 100 }, charDiffConfig = { timeout: 1000, lineThreshold: 100 };

// The parts of two lists of lines: { op, items } with the lines of each run.
function diffLines(a, b) {
  var ids = new Map(), lines = [""];
  var toId = function (line) { var id = ids.get(line); if (id === @undefined) { id = lines.length; lines.push(line); ids.set(line, id); } return id; };
  var diffs = diffMain(a.map(toId), b.map(toId), false, clockNow() + lineDiffConfig.timeout, lineDiffConfig);
  return diffs.map(function (diff) { return { op: diff[0], items: diff[1].map(function (id) { return lines[id]; }) }; });
}

// The parts of two texts, character by character, tidied for reading.
function diffChars(a, b) {
  var diffs = diffMain(a, b, true, clockNow() + charDiffConfig.timeout, charDiffConfig);
  cleanupSemantic(diffs);
  return diffs.map(function (diff) { return { op: diff[0], items: diff[1].split("") }; });
}

function agentMode() { return !!runnerAgent; }
var runnerAgent = false;

function diffConfig() {
  return agentMode() ? { collapse: 0, context: 1, maxLine: 1024, keep: 50 } : { collapse: 2048, context: 5, maxLine: 2048, keep: 100 };
}

function segment(text, color, config) {
  if (text.length > config.maxLine && text.length > 2 * config.keep) {
    return "<" + color + ">" + esc(text.slice(0, config.keep)) + "<r>... (" + (text.length - 2 * config.keep) + " bytes truncated) ...<" + color + ">" +
      esc(text.slice(-config.keep)) + "<r>";
  }
  return "<" + color + ">" + esc(text) + "<r>";
}

function styledLines(text, color, prefix, prefixColor, config) {
  var lines = text.split("\n");
  var out = segment(lines[0], color, config);
  for (var i = 1; i < lines.length; i++) out += "\n" + (prefixColor ? "<" + prefixColor + ">" + prefix + "<r>" : prefix + "<r>") + segment(lines[i], color, config);
  return out;
}

function changedPair(expected, received, singleLine, config) {
  var labelE = singleLine ? "Expected: <r>" : "<green>- <r>";
  var labelR = singleLine ? "Received: <r>" : "<red>+ <r>";
  var longer = Math.max(expected.length, received.length), shorter = Math.min(expected.length, received.length);
  var whole = longer > 30 && shorter * 3 < longer;
  var parts;
  if (!whole) {
    parts = diffChars(expected, received);
    var deleted = 0, inserted = 0;
    parts.forEach(function (part) { if (part.op < 0) deleted += part.items.length; else if (part.op > 0) inserted += part.items.length; });
    if ((deleted > 10 && deleted > Math.trunc(expected.length / 3) * 2) || (inserted > 10 && inserted > Math.trunc(received.length / 3) * 2)) whole = true;
  }
  if (whole)
    return labelE + styledLines(expected, "green", "- ", "green", config) + "\n" + labelR + styledLines(received, "red", "+ ", "red", config) + (singleLine ? "" : "\n");
  var lineE = labelE, lineR = labelR;
  parts.forEach(function (part) {
    var text = part.items.join("");
    var invisible = /^[\x00-\x20\x7f]*$/.test(text);
    if (part.op <= 0) lineE += invisible && part.op < 0 ? "<green>\x1b[7m" + esc(text) + "<r>" : styledLines(text, "green", "- ", "green", config);
    if (part.op >= 0) lineR += invisible && part.op > 0 ? "<red>\x1b[7m" + esc(text) + "<r>" : styledLines(text, "red", "+ ", "red", config);
  });
  return lineE + "\n" + lineR + (singleLine ? "" : "\n");
}

// The markup text of a diff between expected and received texts.
function printDiff(not, received, expected) {
  var config = diffConfig();
  if (not) return "Expected: not <red>" + esc(expected) + "<r>";
  if (received.indexOf("\n") === -1 && expected.indexOf("\n") === -1) return changedPair(expected, received, true, config);
  var parts = diffLines(expected.split("\n"), received.split("\n"));
  var units = [];
  parts.forEach(function (part) {
    if (part.op === 0) units.push({ kind: 0, e: part.items, r: part.items });
    else if (part.op < 0) units.push({ kind: 1, e: part.items, r: [] });
    else {
      var last = units[units.length - 1];
      if (last && last.kind === 1) { last.kind = 3; last.r = part.items; } else units.push({ kind: 2, e: [], r: part.items });
    }
  });
  var collapse = expected.length > config.collapse || received.length > config.collapse;
  if (collapse) {
    var split = [];
    units.forEach(function (unit) {
      if (unit.kind === 0) unit.e.forEach(function (line) { split.push({ kind: 0, e: [line], r: [line], hidden: true }); });
      else split.push(unit);
    });
    units = split;
    for (var i = 0; i < units.length; i++)
      if (units[i].kind !== 0)
        for (var j = Math.max(0, i - config.context); j <= Math.min(units.length - 1, i + config.context); j++) units[j].hidden = false;
  }
  var out = "", lineE = 1, lineR = 1, removed = 0, added = 0;
  var anyHidden = units.some(function (unit) { return unit.hidden; });
  for (var u = 0; u < units.length; u++) {
    var unit = units[u];
    if (unit.hidden) { lineE += unit.e.length; lineR += unit.r.length; continue; }
    if ((u > 0 && units[u - 1].hidden) || (u === 0 && anyHidden)) {
      var ce = 0, cr = 0;
      for (var v = u; v < units.length && !units[v].hidden; v++) { ce += units[v].e.length; cr += units[v].r.length; }
      out += "<yellow>@@ -" + lineE + "," + ce + " +" + lineR + "," + cr + " @@<r>\n";
    }
    if (unit.kind === 0) out += "  <r>" + styledLines(unit.e.join("\n"), "d", "  ", "", config) + "\n";
    else if (unit.kind === 1) { out += "<green>- <r>" + styledLines(unit.e.join("\n"), "green", "- ", "green", config) + "\n"; removed += unit.e.length; }
    else if (unit.kind === 2) { out += "<red>+ <r>" + styledLines(unit.r.join("\n"), "red", "+ ", "red", config) + "\n"; added += unit.r.length; }
    else {
      out += changedPair(unit.e.join("\n"), unit.r.join("\n"), false, config);
      removed += unit.e.length; added += unit.r.length;
    }
    lineE += unit.e.length; lineR += unit.r.length;
  }
  out += "\n<green>- Expected  - " + removed + "<r>\n<red>+ Received  + " + added + "<r>";
  return out;
}

function trimOneNewline(text) {
  if (text.startsWith("\n")) text = text.slice(1);
  if (text.endsWith("\n")) text = text.slice(0, -1);
  return text;
}

function diffValues(received, expected, not) {
  var r = typeof received === "string" ? received : trimOneNewline(format(received));
  var e = typeof expected === "string" ? expected : trimOneNewline(format(expected));
  if (typeof received === "string" && typeof expected === "string" && (received.indexOf("\n") === -1 && expected.indexOf("\n") === -1)) {
    r = quote(received); e = quote(expected);
  }
  return printDiff(not, r, e);
}

// ---------------------------------------------------------------------------------------------
// Equality.

function equals(a, b, strict, seenA, seenB) {
  if (isAsymmetric(a) && !isAsymmetric(b)) return !!a.asymmetricMatch(b);
  if (isAsymmetric(b)) return !!b.asymmetricMatch(a);
  if (ObjectIs(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  // The native comparison settles the common case at once; only a "no" needs the walk below, which
  // also asks asymmetric matchers nested in either side.
  if (!custom.equalityTesters.length && !seenA && nativeDeepEquals(a, b, strict)) return true;
  if (custom.equalityTesters.length) {
    for (var t = 0; t < custom.equalityTesters.length; t++) {
      var verdict = custom.equalityTesters[t].@call(matcherContext(false), a, b, custom.equalityTesters);
      if (verdict !== @undefined) return !!verdict;
    }
  }
  var tagA = Object.prototype.toString.@call(a), tagB = Object.prototype.toString.@call(b);
  if (tagA !== tagB) return false;
  // A URL's and a parameters object's state is in the native cell, not in keys the walk could read.
  if (tagA === "[object URL]" || tagA === "[object URLSearchParams]") return nativeDeepEquals(a, b, strict);
  if (strict && Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  if (a instanceof Date) return ObjectIs(a.getTime(), b.getTime());
  if (a instanceof RegExp) return a.source === b.source && a.flags === b.flags;
  if (a instanceof Number || a instanceof String || a instanceof Boolean) return ObjectIs(a.valueOf(), b.valueOf());
  if (a instanceof Error && (a.message !== b.message || a.name !== b.name)) return false;
  seenA = seenA || []; seenB = seenB || [];
  for (var s = seenA.length - 1; s >= 0; s--) if (seenA[s] === a) return seenB[s] === b;
  seenA.push(a); seenB.push(b);
  var result = equalContents(a, b, strict, seenA, seenB);
  seenA.pop(); seenB.pop();
  return result;
}

function equalContents(a, b, strict, seenA, seenB) {
  if (a instanceof Map) {
    if (a.size !== b.size) return false;
    for (var entry of a) {
      if (b.has(entry[0])) { if (!equals(entry[1], b.get(entry[0]), strict, seenA, seenB)) return false; continue; }
      var found = false;
      for (var other of b) if (equals(entry[0], other[0], strict, seenA, seenB) && equals(entry[1], other[1], strict, seenA, seenB)) { found = true; break; }
      if (!found) return false;
    }
    return true;
  }
  if (a instanceof Set) {
    if (a.size !== b.size) return false;
    for (var value of a) {
      if (b.has(value)) continue;
      var match = false;
      for (var candidate of b) if (equals(value, candidate, strict, seenA, seenB)) { match = true; break; }
      if (!match) return false;
    }
    return true;
  }
  if (ArrayBuffer.isView(a) && !(a instanceof DataView)) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (!ObjectIs(a[i], b[i]) && a[i] !== b[i]) return false;
    return true;
  }
  if (a instanceof ArrayBuffer) return equals(new Uint8Array(a), new Uint8Array(b), strict, seenA, seenB);
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (var j = 0; j < a.length; j++) {
      if (strict && (j in a) !== (j in b)) return false;
      if (!equals(a[j], b[j], strict, seenA, seenB)) return false;
    }
  }
  var keysA = ownKeys(a, strict), keysB = ownKeys(b, strict);
  if (Array.isArray(a)) {
    keysA = keysA.filter(function (k) { return !/^\d+$/.test(k); });
    keysB = keysB.filter(function (k) { return !/^\d+$/.test(k); });
  }
  if (keysA.length !== keysB.length) return false;
  for (var k = 0; k < keysA.length; k++) {
    var key = keysA[k];
    if (!hasOwn.@call(b, key) && !(strict ? false : b[key] === @undefined && a[key] === @undefined)) return false;
    if (!equals(a[key], b[key], strict, seenA, seenB)) return false;
  }
  return true;
}

function ownKeys(object, strict) {
  var keys = Object.keys(object);
  if (!strict) keys = keys.filter(function (key) { return object[key] !== @undefined; });
  var symbols = Object.getOwnPropertySymbols(object).filter(function (s) { return Object.prototype.propertyIsEnumerable.@call(object, s); });
  return keys.concat(symbols);
}

// The received value matches the expected one as a subset.
function matchObject(received, expected, seen) {
  if (isAsymmetric(expected)) return !!expected.asymmetricMatch(received);
  if (typeof expected !== "object" || expected === null || typeof received !== "object" || received === null) return equals(received, expected, false);
  if (Array.isArray(expected)) {
    if (!Array.isArray(received) || received.length !== expected.length) return false;
    for (var i = 0; i < expected.length; i++) if (!matchObject(received[i], expected[i])) return false;
    return true;
  }
  if (expected instanceof Date || expected instanceof RegExp || expected instanceof Map || expected instanceof Set) return equals(received, expected, false);
  var keys = Object.keys(expected).concat(Object.getOwnPropertySymbols(expected));
  for (var k = 0; k < keys.length; k++) {
    var key = keys[k];
    if (!(key in Object(received))) return false;
    if (!matchObject(received[key], expected[key])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Asymmetric matchers.

var asymmetricTag = Symbol.for("jest.asymmetricMatcher");

// Flag bits of expect.not / expect.resolvesTo / expect.rejectsTo.
var FLAG_RESOLVES = 1, FLAG_REJECTS = 2, FLAG_NOT = 4;

function makeFlaggedAsymmetric(name, sample, inverse, test, describeSample, promise) {
  var matcher = {
    $$typeof: asymmetricTag, sample: sample, inverse: inverse,
    asymmetricMatch: function (other) {
      var result;
      if (promise) {
        // The compared promise is waited for here; one that settled the other way never matches.
        result = false;
        if (other instanceof Promise && hooks.waitForPromise) {
          other.then(noop, noop);
          hooks.waitForPromise(other);
          var status = peekStatus(other);
          if (status === (promise === FLAG_RESOLVES ? "fulfilled" : "rejected")) result = !!test(peek(other));
        }
      } else result = !!test(other);
      return inverse ? !result : result;
    },
    toString: function () { return (inverse ? "Not" : "") + name; },
    toAsymmetricMatcher: function () { return (inverse ? "Not" : "") + name + (describeSample ? " " + describeSample() : ""); },
    getExpectedType: function () { return "object"; },
  };
  return matcher;
}

function typeMatches(sample, other) {
  if (sample === String) return typeof other === "string" || other instanceof String;
  if (sample === Number) return typeof other === "number" || other instanceof Number;
  if (sample === Boolean) return typeof other === "boolean" || other instanceof Boolean;
  if (sample === BigInt) return typeof other === "bigint" || other instanceof BigInt;
  if (sample === Symbol) return typeof other === "symbol" || other instanceof Symbol;
  if (sample === Function) return typeof other === "function" || other instanceof Function;
  if (sample === Object) return typeof other === "object" && other !== null || typeof other === "function";
  return other instanceof sample;
}

function asymmetricFactories(flags) {
  var inverse = (flags & FLAG_NOT) !== 0, promise = flags & (FLAG_RESOLVES | FLAG_REJECTS);
  var makeAsymmetric = function (name, sample, inverse, test, describeSample) { return makeFlaggedAsymmetric(name, sample, inverse, test, describeSample, promise); };
  return {
    any: function any(sample) {
      if (arguments.length === 0 || typeof sample !== "function")
        throw new TypeError("any() expects to be passed a constructor function. Please pass one or use anything() to match any object.");
      return makeAsymmetric("Any", sample, inverse, function (other) { return typeMatches(sample, other); }, function () { return "<" + (sample.name || "") + ">"; });
    },
    anything: function anything() {
      return makeAsymmetric("Anything", @undefined, inverse, function (other) { return other !== null && other !== @undefined; });
    },
    arrayContaining: function arrayContaining(sample) {
      if (!Array.isArray(sample)) throw new Error("You must provide an array to arrayContaining, not '" + typeof sample + "'.");
      return makeAsymmetric("ArrayContaining", sample, inverse, function (other) {
        return Array.isArray(other) && sample.every(function (item) { return other.some(function (o) { return equals(o, item, false); }); });
      }, function () { return format(sample); });
    },
    objectContaining: function objectContaining(sample) {
      if (typeof sample !== "object" || sample === null) throw new Error("You must provide an object to objectContaining, not '" + typeof sample + "'.");
      return makeAsymmetric("ObjectContaining", sample, inverse, function (other) {
        if (typeof other !== "object" || other === null) return false;
        for (var key in sample) {
          if (!hasOwn.@call(sample, key)) continue;
          if (!(key in other) || !equals(other[key], sample[key], false)) return false;
        }
        return true;
      }, function () { return format(sample); });
    },
    stringContaining: function stringContaining(sample) {
      if (typeof sample !== "string") throw new Error("Expected is not a string");
      return makeAsymmetric("StringContaining", sample, inverse, function (other) { return typeof other === "string" && other.includes(sample); }, function () { return quote(sample); });
    },
    stringMatching: function stringMatching(sample) {
      if (typeof sample !== "string" && !(sample instanceof RegExp)) throw new Error("Expected is not a String or a RegExp");
      var pattern = typeof sample === "string" ? new RegExp(sample) : sample;
      return makeAsymmetric("StringMatching", sample, inverse, function (other) { pattern.lastIndex = 0; return typeof other === "string" && pattern.test(other); }, function () { return String(pattern); });
    },
    closeTo: function closeTo(sample, digits) {
      if (typeof sample !== "number") throw new Error("Expected is not a Number");
      if (digits === @undefined) digits = 2;
      var matcher = makeAsymmetric("NumberCloseTo", sample, inverse, function (other) {
        if (typeof other !== "number") return false;
        if (other === Infinity && sample === Infinity) return true;
        if (other === -Infinity && sample === -Infinity) return true;
        return Math.abs(sample - other) < Math.pow(10, -digits) / 2;
      }, function () { return sample + " (" + digits + " digit" + (digits === 1 ? "" : "s") + ")"; });
      // A value that is not a number never matches, not even under not.
      var compare = matcher.asymmetricMatch;
      matcher.asymmetricMatch = function (other) { return (promise || typeof other === "number") && compare(other); };
      return matcher;
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Counting and failing.

function countExpectCall(expectation) {
  var entry = expectation.entry;
  if (entry) entry.expectCount = Math.min(4294967295, entry.expectCount + 1);
  else hooks.countOnRunner();
}

function header(name, args, not) {
  return "<d>expect(<r><red>received<r><d>).<r>" + (not ? "not<d>.<r>" : "") + name + "<d>(<r>" + args + "<d>)<r>";
}

function fail(expectation, name, args, body) {
  var first = expectation.label ? esc(expectation.label) : header(name, args, expectation.negated);
  var error = new Error(render(first + body));
  throw error;
}

function noteMatcher(name) {
  return name;
}

// ---------------------------------------------------------------------------------------------
// The Expect object.

var custom = { matchers: { __proto__: null }, equalityTesters: [] };
var ExpectPrototype = {};
var ExpectStaticPrototype = {};

function makeExpect(value, label) {
  var expectation = Object.create(ExpectPrototype);
  expectation.value = value;
  expectation.label = label;
  expectation.negated = false;
  expectation.promise = 0;
  expectation.entry = currentEntry;
  return expectation;
}

function expect(value, label) {
  if (new.target) throw new Error("expect() cannot be called with new");
  var text;
  if (arguments.length > 1 && (typeof label === "string" || label instanceof String || (label !== null && typeof label === "object" && typeof label.toString === "function")))
    text = String(label);
  return makeExpect(value, text || @undefined);
}

ObjectDefineProperty(ExpectPrototype, "resolves", {
  __proto__: null, configurable: true,
  get: function () {
    if (this.promise === 2) throw new Error("Cannot chain .resolves() after .rejects()");
    this.promise = 1;
    return this;
  },
});
ObjectDefineProperty(ExpectPrototype, "rejects", {
  __proto__: null, configurable: true,
  get: function () {
    if (this.promise === 1) throw new Error("Cannot chain .rejects() after .resolves()");
    this.promise = 2;
    return this;
  },
});
// `not` is a getter that toggles; keep the flag in its own field.
ObjectDefineProperty(ExpectPrototype, "not", {
  __proto__: null, configurable: true,
  get: function () { this.negated = !this.negated; return this; },
});

function promiseFailure(expectation, name, args, body) {
  var modifier = (expectation.promise === 1 ? "resolves<d>.<r>" : "rejects<d>.<r>") + (expectation.negated ? "not<d>.<r>" : "");
  var first = expectation.label ? esc(expectation.label) + "\n\n" :
    "<d>expect(<r><red>received<r><d>).<r>" + modifier + name + "<d>(<r>" + args + "<d>)<r>\n\n";
  throw new Error(render(first + body));
}

// Runs a matcher on the received value; under resolves/rejects the promise is awaited first and
// the matcher returns a promise.
function defineMatcher(name, args, body) {
  var fn = function () {
    var expectation = this;
    var matcherArgs = arguments;
    if (!expectation || Object.getPrototypeOf(expectation) !== ExpectPrototype) throw new TypeError("Expected this to be an Expect");
    if (!expectation.promise) return body(expectation, expectation.value, matcherArgs);
    var received = expectation.value;
    if (!received || typeof received.then !== "function")
      return promiseFailureNow(expectation, name, args, received);
    var wantsReject = expectation.promise === 2;
    // A promise of this runtime is waited for here, so the matcher finishes before it returns.
    if (received instanceof Promise && hooks.waitForPromise) {
      received.then(noop, noop);
      hooks.waitForPromise(received);
      var status = peekStatus(received);
      if (status !== "pending") {
        var settledValue = peek(received);
        if (status === "fulfilled") {
          if (wantsReject) promiseFailure(expectation, name, typeof args === "function" ? "" : args, "Expected promise that rejects<r>\nReceived promise that resolved: <red>" + esc(format(received)) + "<r>\n");
          return body(expectation, settledValue, matcherArgs);
        }
        if (!wantsReject) promiseFailure(expectation, name, typeof args === "function" ? "" : args, "Expected promise that resolves<r>\nReceived promise that rejected: <red>" + esc(format(received)) + "<r>\n");
        return body(expectation, settledValue, matcherArgs, true);
      }
    }
    return Promise.resolve(received).then(function (settled) {
      if (wantsReject) promiseFailure(expectation, name, typeof args === "function" ? "" : args, "Expected promise that rejects<r>\nReceived promise that resolved: <red>" + esc(format(settled)) + "<r>\n");
      return body(expectation, settled, matcherArgs);
    }, function (reason) {
      if (!wantsReject) promiseFailure(expectation, name, typeof args === "function" ? "" : args, "Expected promise that resolves<r>\nReceived promise that rejected: <red>" + esc(format(reason)) + "<r>\n");
      return body(expectation, reason, matcherArgs, true);
    });
  };
  ObjectDefineProperty(fn, "name", { __proto__: null, value: name });
  ExpectPrototype[name] = fn;
}

function promiseFailureNow(expectation, name, args, received) {
  countExpectCall(expectation);
  promiseFailure(expectation, name, typeof args === "function" ? "" : args, "Expected promise<r>\nReceived: <red>" + esc(format(received)) + "<r>\n");
}

function E(value) { return "<green>" + esc(format(value)) + "<r>"; }
function R(value) { return "<red>" + esc(format(value)) + "<r>"; }

function verdict(expectation, pass) { return expectation.negated ? !pass : pass; }

// Equality and properties.
defineMatcher("toBe", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  if (args.length < 1) throw new Error("toBe() takes 1 argument");
  var expected = args[0];
  var same = ObjectIs(received, expected);
  if (verdict(x, same)) return;
  if (x.negated) fail(x, "toBe", "<green>expected<r>", "\n\nExpected: not " + E(expected) + "\n");
  if (equals(received, expected, false) || equals(received, expected, true)) {
    var hint = x.label ? "\n\n<d>If this test should pass, replace \"toBe\" with \"toEqual\" or \"toStrictEqual\"<r>" : "";
    fail(x, "toBe", "<green>expected<r>", hint + "\n\nExpected: " + E(expected) + "\nReceived: serializes to the same string\n");
  }
  if ((typeof received === "string" || received instanceof String) && (typeof expected === "string" || expected instanceof String))
    fail(x, "toBe", "<green>expected<r>", "\n\n" + diffValues(String(received), String(expected), false) + "\n");
  fail(x, "toBe", "<green>expected<r>", "\n\nExpected: " + E(expected) + "\nReceived: " + R(received) + "\n");
});

function equalityMatcher(name, strict) {
  defineMatcher(name, "<green>expected<r>", function (x, received, args) {
    countExpectCall(x);
    if (args.length < 1) throw new Error(name + "() requires 1 argument");
    var expected = args[0];
    if (verdict(x, equals(received, expected, strict))) return;
    fail(x, name, "<green>expected<r>", "\n\n" + diffValues(received, expected, x.negated) + "\n");
  });
}
equalityMatcher("toEqual", false);
equalityMatcher("toStrictEqual", true);

defineMatcher("toEqualIgnoringWhitespace", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  if (args.length < 1) throw new Error("toEqualIgnoringWhitespace() requires 1 argument");
  var expected = args[0];
  if (typeof expected !== "string" && !(expected instanceof String)) throw new Error("toEqualIgnoringWhitespace() requires argument to be a string");
  var strip = function (text) { return String(text).replace(/[\t\n\v\f\r ]/g, ""); };
  var equal = (typeof received === "string" || received instanceof String) && strip(received) === strip(expected);
  if (verdict(x, equal)) return;
  fail(x, "toEqualIgnoringWhitespace", "<green>expected<r>", "\n\nExpected: " + (x.negated ? "not " : "") + E(String(expected)) + "\nReceived: " + R(received) + "\n");
});

defineMatcher("toMatchObject", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  if (typeof received !== "object" || received === null)
    fail(x, "toMatchObject", "<green>expected<r>", "\n\n<b>Matcher error<r>: <red>received<r> value must be a non-null object\n");
  var expected = args[0];
  if (typeof expected !== "object" || expected === null)
    fail(x, "toMatchObject", "", "\n\n<b>Matcher error<r>: <green>expected<r> value must be a non-null object\n");
  if (verdict(x, matchObject(received, expected))) return;
  fail(x, "toMatchObject", "<green>expected<r>", "\n\n" + diffValues(received, expected, x.negated) + "\n");
});

function propertyPath(path) {
  if (typeof path === "string" || path instanceof String) {
    var text = String(path);
    if (text === "") return [];
    return text.split(/[.[\]]/).filter(function (part, index, all) { return part !== "" || (index > 0 && index < all.length - 1 && false); });
  }
  if (Array.isArray(path)) return path.map(String);
  return null;
}

defineMatcher("toHaveProperty", function () {}, function (x, received, args) {
  if (args.length < 1) throw new Error("toHaveProperty() requires at least 1 argument");
  countExpectCall(x);
  var path = args[0];
  var hasValue = args.length > 1;
  var value = args[1];
  var argsText = hasValue ? "<green>path<r><d>, <r><green>value<r>" : "<green>path<r>";
  if (typeof path !== "string" && !(path instanceof String) && !(path !== null && typeof path === "object" && typeof path[Symbol.iterator] === "function"))
    throw new Error("Expected path must be a string or an array");
  var parts = propertyPath(path);
  var found = false, current = received;
  if (parts && received !== null && received !== @undefined) {
    found = true;
    for (var i = 0; i < parts.length; i++) {
      var object = Object(current);
      if (!(parts[i] in object)) { found = false; break; }
      current = object[parts[i]];
    }
  }
  var pass = found && (!hasValue || equals(current, value, false));
  if (verdict(x, pass)) return;
  if (!x.negated) {
    if (!hasValue || !found) {
      fail(x, "toHaveProperty", argsText, "\n\nExpected path: " + E(path) + "\n\n" + (hasValue ? "Expected value: " + E(value) + "\n\n" : "") + "Unable to find property\n");
    }
    fail(x, "toHaveProperty", argsText, "\n\n" + diffValues(current, value, false) + "\n");
  }
  if (!hasValue) fail(x, "toHaveProperty", argsText, "\n\nExpected path: not " + E(path) + "\n\nReceived value: " + R(current) + "\n");
  fail(x, "toHaveProperty", argsText, "\n\nExpected path: " + E(path) + "\n\nExpected value: not " + E(value) + "\n");
});

function lengthOf(value) {
  if (typeof value === "string" || Array.isArray(value) || ArrayBuffer.isView(value)) return value.length;
  if (value instanceof ArrayBuffer) return value.byteLength;
  if (value instanceof Map || value instanceof Set) return value.size;
  if (typeof Blob === "function" && value instanceof Blob) return value.size;
  if (!("length" in Object(value))) return Infinity;
  return Number(value.length);
}

defineMatcher("toHaveLength", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  if (args.length < 1) throw new Error("toHaveLength() takes 1 argument");
  var expected = args[0];
  if (typeof received !== "string" && (typeof received !== "object" && typeof received !== "function" || received === null))
    throw new Error("Received value does not have a length property: " + format(received));
  if (typeof expected !== "number" || !Number.isInteger(expected) || expected < 0)
    throw new Error("Expected value must be a non-negative integer: " + format(expected));
  var length = lengthOf(received);
  if (length === Infinity) throw new Error("Received value does not have a length property: " + format(received));
  if (length !== length) throw new Error("Received value has non-number length property: " + plainNumber(length));
  if (verdict(x, expected === length)) return;
  if (x.negated) fail(x, "toHaveLength", "<green>expected<r>", "\n\nExpected length: not <green>" + plainNumber(expected) + "<r>\n");
  fail(x, "toHaveLength", "<green>expected<r>", "\n\nExpected length: <green>" + plainNumber(expected) + "<r>\nReceived length: <red>" + plainNumber(length) + "<r>\n");
});

// Type and value matchers of one value.
function simpleMatcher(name, test, describeFailure) {
  defineMatcher(name, "", function (x, received) {
    countExpectCall(x);
    if (verdict(x, test(received))) return;
    fail(x, name, "", "\n\nReceived: " + R(received) + "\n");
  });
}
simpleMatcher("toBeDefined", function (v) { return v !== @undefined; });
simpleMatcher("toBeUndefined", function (v) { return v === @undefined; });
simpleMatcher("toBeNull", function (v) { return v === null; });
simpleMatcher("toBeNil", function (v) { return v === null || v === @undefined; });
simpleMatcher("toBeNaN", function (v) { return typeof v === "number" && v !== v; });
simpleMatcher("toBeTruthy", function (v) { return !!v; });
simpleMatcher("toBeFalsy", function (v) { return !v; });
simpleMatcher("toBeTrue", function (v) { return v === true; });
simpleMatcher("toBeFalse", function (v) { return v === false; });
simpleMatcher("toBeBoolean", function (v) { return typeof v === "boolean" || v instanceof Boolean; });
simpleMatcher("toBeString", function (v) { return typeof v === "string" || v instanceof String; });
simpleMatcher("toBeNumber", function (v) { return typeof v === "number" || v instanceof Number; });
simpleMatcher("toBeInteger", function (v) { return typeof v === "number" && Number.isInteger(v); });
simpleMatcher("toBeFinite", function (v) { return typeof v === "number" && Number.isFinite(v); });
simpleMatcher("toBePositive", function (v) { return typeof v === "number" && v > 0 && Number.isFinite(v); });
simpleMatcher("toBeNegative", function (v) { return typeof v === "number" && v < 0 && Number.isFinite(v); });
// Floored remainders, so that -3 is odd; NaN and the infinities are neither even nor odd.
function parity(v) {
  if (typeof v === "bigint") return v % 2n === 0n ? 0 : 1;
  if (typeof v !== "number" || !Number.isInteger(v)) return -1;
  return Math.abs(v % 2);
}
simpleMatcher("toBeEven", function (v) { return parity(v) === 0; });
simpleMatcher("toBeOdd", function (v) { return parity(v) === 1; });
simpleMatcher("toBeFunction", function (v) { return typeof v === "function"; });
simpleMatcher("toBeSymbol", function (v) { return typeof v === "symbol"; });
simpleMatcher("toBeArray", function (v) { return Array.isArray(v); });
simpleMatcher("toBeObject", function (v) { return typeof v === "object" && v !== null; });
simpleMatcher("toBeDate", function (v) { return v instanceof Date; });
simpleMatcher("toBeValidDate", function (v) { return v instanceof Date && !isNaN(v.getTime()); });
simpleMatcher("toBeEmpty", function (v) {
  if (typeof v === "string") return v.length === 0;
  if (v === null || v === @undefined) return false;
  if (v instanceof Map || v instanceof Set) return v.size === 0;
  if (typeof v[Symbol.iterator] === "function") { for (var item of v) return false; return true; }
  return typeof v === "object" && Object.keys(v).length === 0;
});
simpleMatcher("toBeEmptyObject", function (v) { return typeof v === "object" && v !== null && Object.keys(v).length === 0; });

defineMatcher("toBeArrayOfSize", "", function (x, received, args) {
  if (args.length < 1) throw new Error("toBeArrayOfSize() requires 1 argument");
  var size = args[0];
  if (typeof size !== "number" || !Number.isInteger(size)) throw new Error("toBeArrayOfSize() requires the first argument to be a number");
  countExpectCall(x);
  var pass = Array.isArray(received) && received.length === size;
  if (verdict(x, pass)) return;
  fail(x, "toBeArrayOfSize", "", "\n\nReceived: " + R(received) + "\n");
});

defineMatcher("toBeTypeOf", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var expected = args[0];
  var valid = ["function", "object", "bigint", "boolean", "number", "string", "symbol", "undefined"];
  if (typeof expected !== "string" || valid.indexOf(expected) === -1)
    throw new Error("toBeTypeOf() requires a valid type string argument ('function', 'object', 'bigint', 'boolean', 'number', 'string', 'symbol', 'undefined')");
  var actual = typeof received;
  if (verdict(x, actual === expected)) return;
  fail(x, "toBeTypeOf", "<green>expected<r>", "\n\nExpected type: " + (x.negated ? "not " : "") + E(expected) + "\nReceived type: <red>\"" + actual + "\"<r>\nReceived value: " + R(received) + "\n");
});

defineMatcher("toBeInstanceOf", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var expected = args[0];
  if (typeof expected !== "function") throw new Error("Expected value must be a function: " + format(expected));
  if (verdict(x, received instanceof expected)) return;
  var receivedName = received !== null && (typeof received === "object" || typeof received === "function") ? className(received) : format(received);
  fail(x, "toBeInstanceOf", "<green>expected<r>", "\n\nExpected constructor: " + (x.negated ? "not " : "") + "<green>" + esc(expected.name) + "<r>\nReceived value: " + R(received) + "\n");
});

defineMatcher("toBeCloseTo", "<green>expected<r>, precision", function (x, received, args) {
  countExpectCall(x);
  if (args.length < 1) throw new Error("toBeCloseTo() requires at least 1 argument. Expected value must be a number");
  var expected = args[0];
  var digits = args[1] === @undefined ? 2 : args[1];
  if (typeof expected !== "number") throw new Error("Expected value must be a number: " + format(expected));
  if (typeof received !== "number") throw new Error("Received value must be a number: " + format(received));
  if (typeof digits !== "number") throw new Error("Precision must be a number or undefined: " + format(digits));
  var pass;
  if (received === Infinity && expected === Infinity || received === -Infinity && expected === -Infinity) pass = true;
  else pass = Math.abs(expected - received) < Math.pow(10, -digits) / 2;
  if (verdict(x, pass)) return;
  fail(x, "toBeCloseTo", "<green>expected<r>, precision", "\n\nExpected: " + (x.negated ? "not " : "") + E(expected) + "\nReceived: " + R(received) + "\n\nExpected precision: " + digits +
    "\nExpected difference: " + (x.negated ? ">= " : "< ") + "<green>" + plainNumber(Math.pow(10, -digits) / 2) + "<r>\nReceived difference: <red>" + plainNumber(Math.abs(expected - received)) + "<r>\n");
});

defineMatcher("toBeOneOf", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var list = args[0];
  if (list === null || list === @undefined || typeof list[Symbol.iterator] !== "function") throw new Error("Expected value must be an array received: " + format(list));
  var found = false;
  for (var item of list) if (equals(received, item, false)) { found = true; break; }
  if (verdict(x, found)) return;
  fail(x, "toBeOneOf", "<green>expected<r>", "\n\nExpected: " + (x.negated ? "not " : "") + E(list) + "\nReceived: " + R(received) + "\n");
});

defineMatcher("toBeWithin", "<green>start<r><d>, <r><green>end<r>", function (x, received, args) {
  countExpectCall(x);
  var start = args[0], end = args[1];
  if (typeof start !== "number" || typeof end !== "number") throw new Error("toBeWithin() requires 2 number arguments");
  var pass = typeof received === "number" && received >= start && received < end;
  if (verdict(x, pass)) return;
  fail(x, "toBeWithin", "<green>start<r><d>, <r><green>end<r>", "\n\nExpected: " + (x.negated ? "not " : "") + "between <green>" + start + "<r> <d>(inclusive)<r> and <green>" + end + "<r> <d>(exclusive)<r>\nReceived: " + R(received) + "\n");
});

// Comparison.
function comparisonMatcher(name, operator, test) {
  defineMatcher(name, "<green>expected<r>", function (x, received, args) {
    if (args.length < 1) throw new Error(name + "() requires 1 argument");
    countExpectCall(x);
    var expected = args[0];
    var numeric = function (v) { return typeof v === "number" || typeof v === "bigint"; };
    if (!numeric(received) || !numeric(expected)) throw new Error("Expected and actual values must be numbers or bigints");
    if (verdict(x, test(received, expected))) return;
    fail(x, name, "<green>expected<r>", "\n\nExpected: " + (x.negated ? "not " : "") + operator + " <green>" + plainNumber(expected) + "<r>\nReceived: <red>" + plainNumber(received) + "<r>\n");
  });
}
comparisonMatcher("toBeGreaterThan", ">", function (a, b) { return a > b; });
comparisonMatcher("toBeGreaterThanOrEqual", ">=", function (a, b) { return a >= b; });
comparisonMatcher("toBeLessThan", "<", function (a, b) { return a < b; });
comparisonMatcher("toBeLessThanOrEqual", "<=", function (a, b) { return a <= b; });

// Strings.
function stringMatcher(name, verb, test) {
  defineMatcher(name, "<green>expected<r>", function (x, received, args) {
    if (args.length < 1) throw new Error(name + "() requires 1 argument");
    var expected = args[0];
    if (typeof expected !== "string" && !(expected instanceof String)) throw new Error(name + "() requires the first argument to be a string");
    countExpectCall(x);
    var pass = (typeof received === "string" || received instanceof String) && test(String(received), String(expected));
    if (verdict(x, pass)) return;
    fail(x, name, "<green>expected<r>", "\n\nExpected to " + (x.negated ? "not " : "") + verb + ": " + E(String(expected)) + "\nReceived: " + R(received) + "\n");
  });
}
stringMatcher("toStartWith", "start with", function (a, b) { return a.startsWith(b); });
stringMatcher("toEndWith", "end with", function (a, b) { return a.endsWith(b); });
stringMatcher("toInclude", "include", function (a, b) { return a.includes(b); });

defineMatcher("toIncludeRepeated", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var expected = args[0], times = args[1];
  if (typeof expected !== "string") throw new Error("toIncludeRepeated() requires the first argument to be a string");
  if (typeof times !== "number" || !Number.isInteger(times) || times < 0) throw new Error("toIncludeRepeated() requires the second argument to be a non-negative integer");
  if (typeof received !== "string") throw new Error("toIncludeRepeated() requires the received value to be a string");
  var count = 0;
  if (expected.length) for (var at = received.indexOf(expected); at !== -1; at = received.indexOf(expected, at + expected.length)) count++;
  if (verdict(x, count === times)) return;
  fail(x, "toIncludeRepeated", "<green>expected<r>", "\n\nExpected to " + (x.negated ? "not " : "") + "include: " + E(expected) + " <green>" + times + "<r> times\nReceived: " + R(received) + "\n");
});

defineMatcher("toMatch", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  if (args.length < 1) throw new Error("toMatch() requires 1 argument");
  var expected = args[0];
  if (typeof expected !== "string" && !(expected instanceof String) && !(expected instanceof RegExp))
    throw new Error("Expected value must be a string or regular expression: " + format(expected));
  if (typeof received !== "string" && !(received instanceof String)) throw new Error("Received value must be a string: " + format(received));
  var pass;
  if (expected instanceof RegExp) { expected.lastIndex = 0; pass = expected.test(String(received)); }
  else pass = String(received).includes(String(expected));
  if (verdict(x, pass)) return;
  var label = expected instanceof RegExp ? "pattern" : "substring";
  fail(x, "toMatch", "<green>expected<r>", "\n\nExpected " + label + ": " + (x.negated ? "not " : "") + E(expected) + "\nReceived string: " + R(String(received)) + "\n");
});

// Containment.
function iterableOf(received, name) {
  if (received === null || received === @undefined || (typeof received !== "string" && typeof received[Symbol.iterator] !== "function"))
    throw new Error("Received value must be an array type, or both received and expected values must be strings.");
  return received;
}

defineMatcher("toContain", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var expected = args[0];
  var pass = false;
  if (typeof received === "string") {
    if (typeof expected !== "string") throw new Error("Received value must be an array type, or both received and expected values must be strings.");
    pass = received.includes(expected);
  } else {
    for (var item of iterableOf(received)) if (item === expected || ObjectIs(item, expected)) { pass = true; break; }
  }
  if (verdict(x, pass)) return;
  fail(x, "toContain", "<green>expected<r>", "\n\nExpected to " + (x.negated ? "not " : "") + "contain: " + E(expected) + "\nReceived: " + R(received) + "\n");
});

defineMatcher("toContainEqual", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var expected = args[0];
  var pass = false;
  for (var item of iterableOf(received)) if (equals(item, expected, false)) { pass = true; break; }
  if (verdict(x, pass)) return;
  fail(x, "toContainEqual", "<green>expected<r>", "\n\nExpected to " + (x.negated ? "not " : "") + "contain: " + E(expected) + "\nReceived: " + R(received) + "\n");
});

function keysMatcher(name, test) {
  defineMatcher(name, "<green>expected<r>", function (x, received, args) {
    countExpectCall(x);
    var expected = args[0];
    if (received === null || received === @undefined) throw new Error("Expected value must be an object\nReceived: " + format(received));
    var pass = test(received, expected);
    if (verdict(x, pass)) return;
    fail(x, name, "<green>expected<r>", "\n\nExpected to " + (x.negated ? "not " : "") + "contain: " + E(expected) + "\nReceived: " + R(received) + "\n");
  });
}
keysMatcher("toContainKey", function (r, k) { return hasOwn.@call(Object(r), k); });
keysMatcher("toContainKeys", function (r, ks) { return Array.isArray(ks) && ks.every(function (k) { return hasOwn.@call(Object(r), k); }); });
keysMatcher("toContainAllKeys", function (r, ks) {
  var own = Object.keys(r);
  return Array.isArray(ks) && ks.length === own.length && ks.every(function (k) { return own.indexOf(String(k)) !== -1; });
});
keysMatcher("toContainAnyKeys", function (r, ks) { return Array.isArray(ks) && ks.some(function (k) { return hasOwn.@call(Object(r), k); }); });
function valuesOf(r) { return Object.keys(r).map(function (k) { return r[k]; }); }
keysMatcher("toContainValue", function (r, v) { return valuesOf(r).some(function (item) { return equals(item, v, false); }); });
keysMatcher("toContainValues", function (r, vs) { return Array.isArray(vs) && vs.every(function (v) { return valuesOf(r).some(function (item) { return equals(item, v, false); }); }); });
keysMatcher("toContainAllValues", function (r, vs) {
  var own = valuesOf(r);
  return Array.isArray(vs) && vs.length === own.length && vs.every(function (v) { return own.some(function (item) { return equals(item, v, false); }); });
});
keysMatcher("toContainAnyValues", function (r, vs) { return Array.isArray(vs) && vs.some(function (v) { return valuesOf(r).some(function (item) { return equals(item, v, false); }); }); });

defineMatcher("toSatisfy", "<green>expected<r>", function (x, received, args) {
  countExpectCall(x);
  var predicate = args[0];
  if (typeof predicate !== "function") throw new Error("toSatisfy() argument must be a function");
  if (verdict(x, !!predicate(received))) return;
  fail(x, "toSatisfy", "<green>expected<r>", "\n\nExpected: " + (x.negated ? "not " : "") + E(predicate) + "\nReceived: " + R(received) + "\n");
});

// Exceptions.
function thrownMessage(thrown) {
  if (thrown === null || (typeof thrown !== "object" && typeof thrown !== "function")) return { present: true, text: String(thrown) };
  var message = thrown.message;
  return { present: message !== @undefined, text: message };
}

function nameOfConstructor(value) {
  if (typeof value === "function") return value.name;
  if (value !== null && typeof value === "object") return className(value);
  return "";
}

function throwMatcher(name) {
  defineMatcher(name, function () {}, function (x, received, args, rejected) {
    countExpectCall(x);
    var expected = args[0];
    var hasExpected = !(expected === @undefined || expected === "");
    var kind;
    if (!hasExpected) kind = "none";
    else if (typeof expected === "string" || expected instanceof String) kind = "substring";
    else if (expected instanceof RegExp) kind = "pattern";
    else if (isAsymmetric(expected)) kind = "value";
    else if (typeof expected === "object" && expected !== null && expected.message !== @undefined) kind = "message";
    else if (typeof expected === "function" || (typeof expected === "object" && expected !== null)) kind = "constructor";
    else throw new Error("Expected value must be string or Error: " + format(expected));
    var args2 = hasExpected ? "<green>expected<r>" : "";
    var threw = false, thrown, returned;
    if (x.promise) { threw = true; thrown = received; }
    else {
      if (typeof received !== "function") throw new Error("Expected value must be a function");
      try { returned = received(); } catch (error) { threw = true; thrown = error; }
    }
    var message = threw ? thrownMessage(thrown) : null;
    var pass;
    switch (kind) {
    case "none": pass = threw; break;
    case "substring": pass = threw && message.present && String(message.text).includes(String(expected)); break;
    case "pattern": expected.lastIndex = 0; pass = threw && message.present && expected.test(String(message.text)); break;
    case "value": pass = threw && equals(thrown, expected, true); break;
    case "message": pass = threw && message.present && ObjectIs(message.text, expected.message); break;
    default: pass = threw && thrown instanceof expected;
    }
    if (verdict(x, pass)) return;
    var h = header("toThrow", args2, x.negated);
    var labelOrHeader = x.label ? esc(x.label) : h;
    if (!x.negated) {
      if (!threw) {
        var what = { none: "", substring: "Expected substring: " + E(String(expected)) + "\n\n", pattern: "Expected pattern: " + E(expected) + "\n\n",
          message: "Expected message: " + E(expected && expected.message) + "\n\n", value: "Expected value: " + E(expected) + "\n\n",
          constructor: "Expected constructor: <green>" + esc(nameOfConstructor(expected)) + "<r>\n\n" }[kind];
        fail(x, "toThrow", args2, "\n\n" + what + "Received function did not throw\nReceived value: " + R(returned) + "\n");
      }
      switch (kind) {
      case "substring":
        if (!message.present) fail(x, "toThrow", args2, "\n\nExpected substring: " + E(String(expected)) + "\nReceived value: " + R(thrown));
        fail(x, "toThrow", args2, "\n\nExpected substring: " + E(String(expected)) + "\nReceived message: " + R(message.text) + "\n");
      case "pattern":
        fail(x, "toThrow", args2, "\n\nExpected pattern: " + E(expected) + "\nReceived message: " + R(message.present ? message.text : thrown) + "\n");
      case "message":
        fail(x, "toThrow", args2, "\n\nExpected message: " + E(expected.message) + "\nReceived message: " + R(message.present ? message.text : thrown) + "\n");
      case "value":
        fail(x, "toThrow", args2, "\n\nExpected value: " + E(expected) + "\nReceived value: " + R(thrown) + "\n");
      default:
        throw new Error(render(labelOrHeader + "\n\nExpected constructor: <green>" + esc(nameOfConstructor(expected)) + "<r>\nReceived constructor: <red>" + esc(nameOfConstructor(thrown)) +
          "<r>\n\n" + (message.present ? "Received message: " + R(message.text) : "Received value: " + R(thrown)) + "\n"));
      }
    }
    if (kind === "none") {
      if (thrown instanceof Error) throw new Error(render(labelOrHeader + "\n\nError name: <red>" + esc(thrown.name) + "<r>\nError message: <red>" + esc(thrown.message) + "<r>\n"));
      throw new Error(render(labelOrHeader + "\n\nThrown value: " + R(thrown) + "\n"));
    }
    if (kind === "constructor") fail(x, "toThrow", args2, "\n\nExpected constructor: not <green>" + esc(nameOfConstructor(expected)) + "<r>\n\nReceived message: " + R(message.text) + "\n");
    var label = { substring: "substring", pattern: "pattern", message: "message", value: "value" }[kind];
    var shown = kind === "substring" ? String(expected) : kind === "message" ? expected.message : expected;
    fail(x, "toThrow", args2, "\n\nExpected " + label + ": not " + E(shown) + "\nReceived message: " + R(message.present ? message.text : thrown) + "\n");
  });
}
throwMatcher("toThrow");
throwMatcher("toThrowError");

defineMatcher("pass", "", function (x, received, args) {
  var message = args.length ? args[0] : "passes by .pass() assertion";
  if (typeof message !== "string" && !(message instanceof String)) throw new TypeError("Expected message to be a string for 'pass'.");
  countExpectCall(x);
  if (!x.negated) return;
  fail(x, "pass", "", "\n\n" + esc(message) + "\n");
});
defineMatcher("fail", "", function (x, received, args) {
  var message = args.length ? args[0] : "fails by .fail() assertion";
  if (typeof message !== "string" && !(message instanceof String)) throw new TypeError("Expected message to be a string for 'fail'.");
  countExpectCall(x);
  if (x.negated) return;
  fail(x, "fail", "", "\n\n" + esc(message) + "\n");
});

// ---------------------------------------------------------------------------------------------
// Mock-call matchers.

var mockState = null;
function useMockState(getter) { mockState = getter; }

// Values in the bodies of these matchers are printed on one line, as the console prints them.
// An error shows as its name and message: its stack and source lines would bury the list.
var inspectLine = Kiv.inspect;
function inspectValue(value) { return value instanceof Error ? format(value) : inspectLine(value); }
function shown(value, color) { return "<" + color + ">" + esc(inspectValue(value)) + "<r>"; }
function isText(value) { return typeof value === "string" || value instanceof String; }

// The matchers that compare arguments fail as matchers; the others throw a plain error.
function mockOf(x, name, argsText, received, asMatcher) {
  var state = mockState ? mockState(received) : null;
  if (state) return state;
  if (asMatcher) fail(x, name, argsText, "\n\nMatcher error: <red>received<r> value must be a mock function\nReceived: " + esc(inspectValue(received)));
  throw new Error("Expected value must be a mock function: " + inspectValue(received));
}

function isCount(value) { return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 4294967295 && !ObjectIs(value, -0); }
function numbered(width, index) { return "           " + String(index + 1).padStart(width) + ": "; }

function callsList(calls) {
  if (!calls.length) return "(no calls)";
  return calls.map(function (call, index) { return numbered(4, index) + esc(inspectValue(call)); }).join("\n");
}

function resultStatus(result) {
  var type = result !== null && typeof result === "object" ? result.type : @undefined;
  if (type === "return" || type === "throw" || type === "incomplete") return type;
  throw new Error("Expected value must be a mock function with returns: " + inspectValue(result));
}

function resultsList(results) {
  return results.map(function (result, index) {
    var status = resultStatus(result);
    var text = status === "return" ? inspectValue(result.value) : status === "throw" ? "function call threw an error: " + inspectValue(result.value) : "<incomplete call>";
    return numbered(2, index) + esc(text);
  }).join("\n");
}

function callArgs(call) {
  if (!Array.isArray(call)) throw new Error("Internal error: expected mock call item to be an array of arguments.");
  return call;
}

function sameArguments(call, expected) {
  if (callArgs(call).length !== expected.length) return false;
  for (var i = 0; i < expected.length; i++) if (!equals(call[i], expected[i], false)) return false;
  return true;
}

function defineMockMatcher(names, body) {
  names.forEach(function (name) { defineMatcher(name, "", body); });
}

defineMockMatcher(["toHaveBeenCalled", "toBeCalled"], function (x, received, args) {
  countExpectCall(x);
  var state = mockOf(x, "toHaveBeenCalled", "", received, false);
  if (args.length && args[0] !== @undefined) throw new Error("toHaveBeenCalled() must not have an argument");
  var n = state.calls.length;
  if (verdict(x, n > 0)) return;
  fail(x, "toHaveBeenCalled", "", "\n\nExpected number of calls: " + (x.negated ? "<green>0<r>" : "\\>= <green>1<r>") + "\nReceived number of calls: <red>" + n + "<r>\n");
});

defineMockMatcher(["toHaveBeenCalledOnce"], function (x, received) {
  countExpectCall(x);
  var n = mockOf(x, "toHaveBeenCalledOnce", "<green>expected<r>", received, false).calls.length;
  if (verdict(x, n === 1)) return;
  fail(x, "toHaveBeenCalledOnce", "<green>expected<r>", "\n\nExpected number of calls: " + (x.negated ? "not " : "") + "<green>1<r>\nReceived number of calls: <red>" + n + "<r>\n");
});

defineMockMatcher(["toHaveBeenCalledTimes", "toBeCalledTimes"], function (x, received, args) {
  countExpectCall(x);
  var n = mockOf(x, "toHaveBeenCalledTimes", "<green>expected<r>", received, false).calls.length;
  var times = args[0];
  if (!isCount(times)) throw new Error("toHaveBeenCalledTimes() requires 1 non-negative integer argument");
  times = times | 0;
  if (verdict(x, n === times)) return;
  fail(x, "toHaveBeenCalledTimes", "<green>expected<r>", "\n\nExpected number of calls: " + (x.negated ? "not " : "") + "<green>" + times + "<r>\nReceived number of calls: <red>" + n + "<r>\n");
});

defineMockMatcher(["toHaveBeenCalledWith", "toBeCalledWith"], function (x, received, args) {
  var argsText = "<green>...expected<r>";
  countExpectCall(x);
  var calls = mockOf(x, "toHaveBeenCalledWith", argsText, received, true).calls;
  var expected = Array.prototype.slice.@call(args);
  var matched = false;
  for (var k = 0; k < calls.length && !matched; k++) matched = sameArguments(calls[k], expected);
  if (verdict(x, matched)) return;
  if (x.negated) fail(x, "toHaveBeenCalledWith", argsText, "\n\nExpected mock function not to have been called with: " + shown(expected, "green") + "\nBut it was.");
  if (calls.length === 0) fail(x, "toHaveBeenCalledWith", argsText, "\n\nExpected: " + shown(expected, "green") + "\nBut it was not called.");
  if (calls.length === 1) fail(x, "toHaveBeenCalledWith", argsText, "\n\n" + diffValues(calls[0], expected, false) + "\n");
  fail(x, "toHaveBeenCalledWith", argsText, "\n\n    <green>Expected<r>: " + shown(expected, "green") + "\n    <red>Received<r>:\n" + callsList(calls) +
    "\n\n    Number of calls: " + calls.length + "\n");
});

defineMockMatcher(["toHaveBeenLastCalledWith", "lastCalledWith"], function (x, received, args) {
  var argsText = "<green>...expected<r>";
  countExpectCall(x);
  var calls = mockOf(x, "toHaveBeenLastCalledWith", argsText, received, true).calls;
  var expected = Array.prototype.slice.@call(args);
  if (!calls.length) {
    if (x.negated) return;
    fail(x, "toHaveBeenLastCalledWith", argsText, "\n\nExpected: " + shown(expected, "green") + "\nBut it was not called.");
  }
  var last = calls[calls.length - 1];
  if (!Array.isArray(last)) throw new Error("Expected value must be a mock function with calls: " + inspectValue(received));
  if (verdict(x, sameArguments(last, expected))) return;
  if (x.negated) fail(x, "toHaveBeenLastCalledWith", argsText, "\n\nExpected last call not to be with: " + shown(expected, "green") + "\nBut it was.");
  fail(x, "toHaveBeenLastCalledWith", argsText, "\n\n" + diffValues(last, expected, false) + "\n");
});

defineMockMatcher(["toHaveBeenNthCalledWith", "nthCalledWith"], function (x, received, args) {
  var argsText = "<green>n<r>, <green>...expected<r>";
  countExpectCall(x);
  var calls = mockOf(x, "toHaveBeenNthCalledWith", argsText, received, true).calls;
  var n = args[0];
  if (typeof n !== "number" || !Number.isInteger(n)) throw new Error("toHaveBeenNthCalledWith() requires a positive integer as the first argument");
  n = n | 0;
  if (n < 1) throw new Error("toHaveBeenNthCalledWith() first argument must be a positive integer");
  var expected = Array.prototype.slice.@call(args, 1);
  if (calls.length < n) {
    if (x.negated) return;
    fail(x, "toHaveBeenNthCalledWith", argsText, "\n\nThe mock function was called " + calls.length + " time" + (calls.length === 1 ? "" : "s") + ", but call " + n + " was requested.");
  }
  var call = callArgs(calls[n - 1]);
  if (verdict(x, sameArguments(call, expected))) return;
  if (x.negated) fail(x, "toHaveBeenNthCalledWith", argsText, "\n\nExpected call #" + n + " not to be with: " + shown(expected, "green") + "\nBut it was.");
  fail(x, "toHaveBeenNthCalledWith", argsText, "\n\nCall #" + n + ":\n" + diffValues(call, expected, false) + "\n");
});

function countReturns(results) {
  var count = 0;
  for (var i = 0; i < results.length; i++) if (resultStatus(results[i]) === "return") count++;
  return count;
}

function returnsBody(prefix, expected, filler, returns, calls) {
  return "\n\nExpected number of succesful returns: " + prefix + "<green>" + expected + "<r>\nReceived number of succesful returns: " + filler + "<red>" + returns +
    "<r>\nReceived number of calls:             " + filler + "<red>" + calls + "<r>\n";
}

defineMockMatcher(["toHaveReturned", "toReturn"], function (x, received, args) {
  countExpectCall(x);
  var results = mockOf(x, "toHaveReturned", "<green>expected<r>", received, false).results;
  if (args.length && args[0] !== @undefined) throw new Error("toHaveReturned() must not have an argument");
  var returns = countReturns(results);
  if (verdict(x, returns >= 1)) return;
  fail(x, "toHaveReturned", "<green>expected<r>", returnsBody(x.negated ? "\\< " : "\\>= ", 1, x.negated ? "  " : "   ", returns, results.length));
});

defineMockMatcher(["toHaveReturnedTimes", "toReturnTimes"], function (x, received, args) {
  countExpectCall(x);
  var results = mockOf(x, "toHaveReturnedTimes", "<green>expected<r>", received, false).results;
  var times = args[0];
  if (!isCount(times)) throw new Error("toHaveReturnedTimes() requires 1 non-negative integer argument");
  times = times | 0;
  var returns = countReturns(results);
  if (verdict(x, returns === times)) return;
  fail(x, "toHaveReturnedTimes", "<green>expected<r>", returnsBody(x.negated ? "!= " : "== ", times, "   ", returns, results.length));
});

function returnedValue(result) {
  return result !== null && typeof result === "object" && result.type === "return";
}

defineMockMatcher(["toHaveReturnedWith", "toReturnWith"], function (x, received, args) {
  var argsText = "<green>expected<r>";
  countExpectCall(x);
  var results = mockOf(x, "toHaveReturnedWith", argsText, received, false).results;
  var expected = args[0];
  var values = [], errored = false, matched = false;
  for (var i = 0; i < results.length; i++) {
    var result = results[i];
    if (result === null || typeof result !== "object" || !isText(result.type)) continue;
    var type = String(result.type);
    if (type === "return") {
      values.push(result.value);
      if (!matched) matched = equals(result.value, expected, false);
    } else if (type === "throw") errored = true;
  }
  if (verdict(x, matched)) return;
  if (x.negated) fail(x, "toHaveReturnedWith", argsText, "\n\nExpected mock function not to have returned: " + shown(expected, "green") + "\n");
  if (results.length === 1 && values.length === 1) {
    if (isText(expected) && isText(values[0])) fail(x, "toHaveReturnedWith", argsText, "\n\n" + diffValues(String(values[0]), String(expected), false) + "\n");
    fail(x, "toHaveReturnedWith", argsText, "\n\nExpected: " + shown(expected, "green") + "\nReceived: " + shown(values[0], "red"));
  }
  if (errored)
    fail(x, "toHaveReturnedWith", argsText, "\n\nSome calls errored:\n\n    Expected: " + esc(inspectValue(expected)) + "\n    Received:\n" + resultsList(results) +
      "\n\n    Number of returns: " + values.length + "\n    Number of calls:   " + results.length + "\n");
  fail(x, "toHaveReturnedWith", argsText, "\n\n    <green>Expected<r>: " + shown(expected, "green") + "\n    <red>Received<r>:\n" +
    values.map(function (value, index) { return numbered(4, index) + esc(inspectValue(value)); }).join("\n") + "\n\n    Number of returns: " + values.length + "\n");
});

defineMockMatcher(["toHaveLastReturnedWith", "lastReturnedWith"], function (x, received, args) {
  var name = "toHaveBeenLastReturnedWith", argsText = "<green>expected<r>";
  countExpectCall(x);
  var results = mockOf(x, name, argsText, received, false).results;
  var expected = args[0];
  if (!results.length) {
    if (x.negated) return;
    fail(x, name, argsText, "\n\nThe mock function was not called.");
  }
  var last = results[results.length - 1];
  var returned = returnedValue(last);
  var value = returned ? last.value : @undefined;
  if (verdict(x, returned && equals(value, expected, false))) return;
  if (x.negated) fail(x, name, argsText, "\n\nExpected mock function not to have last returned: " + shown(expected, "green") + "\nBut it did.\n");
  if (last !== null && typeof last === "object" && last.type === "throw") fail(x, name, argsText, "\n\nThe last call threw an error: " + shown(last.value, "red") + "\n");
  if (returned && isText(expected) && isText(value)) fail(x, name, argsText, "\n\n" + diffValues(String(value), String(expected), false) + "\n");
  fail(x, name, argsText, "\n\nExpected: " + shown(expected, "green") + "\nReceived: " + shown(value, "red"));
});

defineMockMatcher(["toHaveNthReturnedWith", "nthReturnedWith"], function (x, received, args) {
  var name = "toHaveNthReturnedWith", argsText = "<green>n<r>, <green>expected<r>";
  countExpectCall(x);
  var results = mockOf(x, name, argsText, received, false).results;
  var n = args[0], expected = args[1];
  if (typeof n !== "number" || !Number.isInteger(n)) throw new Error("toHaveNthReturnedWith() first argument must be an integer");
  if (n < 1) throw new Error("toHaveNthReturnedWith() n must be greater than 0");
  if (n > results.length) {
    if (x.negated) return;
    fail(x, name, argsText, "\n\nThe mock function was called " + results.length + " time" + (results.length === 1 ? "" : "s") + ", but call " + n + " was requested.\n");
  }
  var result = results[n - 1];
  var returned = returnedValue(result);
  var value = returned ? result.value : @undefined;
  if (verdict(x, returned && equals(value, expected, false))) return;
  if (x.negated) fail(x, name, argsText, "\n\nExpected mock function not to have returned on call " + n + ": " + shown(expected, "green") + "\nBut it did.\n");
  if (result !== null && typeof result === "object" && result.type === "throw") fail(x, name, argsText, "\n\nCall " + n + " threw an error: " + shown(result.value, "red") + "\n");
  if (returned && isText(expected) && isText(value)) fail(x, name, argsText, "\n\nCall " + n + ":\n" + diffValues(String(value), String(expected), false) + "\n");
  fail(x, name, argsText, "\n\nCall " + n + ":\nExpected: " + shown(expected, "green") + "\nReceived: " + shown(value, "red"));
});

// ---------------------------------------------------------------------------------------------
// Snapshots.

var snapshots = { total: 0, passed: 0, added: 0, failed: 0, file: null, data: null, dirty: false, counters: { __proto__: null }, files: [] };

function snapshotCounters() { return snapshots; }

// Under --isolate the expect module of every fresh global records into the first one's snapshot
// state, which writes the files and counts for the summary at the end of the run.
function sharedState() { return { snapshots: snapshots, pendingInline: pendingInline }; }
function adoptSharedState(state) {
  snapshots = state.snapshots;
  pendingInline = state.pendingInline;
}
function resetSnapshotCounters() { snapshots.counters = { __proto__: null }; }

function snapshotPath(testPath) {
  var slash = testPath.lastIndexOf("/");
  return testPath.slice(0, slash) + "/__snapshots__/" + testPath.slice(slash + 1) + ".snap";
}

// Reading the file of a test file; a file that cannot be read must not be overwritten later.
function readSnapshotFile(path, testPath) {
  var fs = require("node:fs");
  var data = { __proto__: null };
  var text;
  try { fs.mkdirSync(path.slice(0, path.lastIndexOf("/")), { recursive: true }); } catch (error) {
    throw new Error("Failed to make snapshot directory for test file: " + testPath);
  }
  try { text = fs.readFileSync(path, "utf8"); } catch (error) {
    if (error && error.code === "ENOENT") return data;
    throw new Error("Failed to open snapshot file for test file: " + testPath);
  }
  var pattern = /^exports\[`((?:[^`\\]|\\.)*)`\] = `((?:[^`\\]|\\[\s\S])*)`;$/gm;
  var match;
  while ((match = pattern.exec(text))) data[unescapeSnapshot(match[1])] = unescapeSnapshot(match[2]);
  return data;
}

function escapeSnapshot(text) { return text.replace(/[\\`]/g, "\\$&").replace(/\$\{/g, "\\${"); }
function unescapeSnapshot(text) { return text.replace(/\\([\\`$])/g, "$1"); }

function beginFile(path) {
  snapshots.file = { path: snapshotPath(path), testPath: path, data: null, dirty: false, used: { __proto__: null } };
  resetSnapshotCounters();
}

function endFile() {
  var file = snapshots.file;
  if (file && file.dirty) snapshots.files.push(file);
  snapshots.file = null;
}

// Writes the changed snapshot files; false when one could not be written.
function saveSnapshotFiles() {
  var fs = require("node:fs");
  var saved = true;
  for (var i = 0; i < snapshots.files.length; i++) {
    var file = snapshots.files[i];
    var keys = Object.keys(file.data).sort(naturalCompare);
    var text = "// Kiv Snapshot v1, https://kiv.sh/docs/test/snapshots\n";
    for (var k = 0; k < keys.length; k++) text += "\nexports[`" + escapeSnapshot(keys[k]) + "`] = `" + escapeSnapshot(file.data[keys[k]]) + "`;\n";
    try {
      fs.mkdirSync(file.path.slice(0, file.path.lastIndexOf("/")), { recursive: true });
      fs.writeFileSync(file.path, text);
    } catch (error) {
      hooks.write(render("<red>error<r><d>:<r> Failed write to snapshot file: " + esc(file.testPath) + "\n"));
      saved = false;
    }
  }
  snapshots.files = [];
  return saved;
}

function naturalCompare(a, b) { return a.localeCompare(b, "en", { numeric: true }); }

// The printed form of a snapshot: strings quoted with their own line breaks, and a text of several
// lines between line feeds, so that it reads well in the file.
function snapshotText(value) {
  var text = typeof value === "string" ? "\"" + value.replace(/\\/g, "\\\\").replace(/"/g, "\\\"") + "\"" : format(value);
  return text.indexOf("\n") === -1 ? text : "\n" + text + "\n";
}

// ---------------------------------------------------------------------------------------------
// Inline snapshots: compared with the matcher's template argument, and written back into the test
// file after the run.

var pendingInline = new Map();

function dedentSnapshot(text) {
  var result = { text: text, content: @undefined, closing: @undefined };
  var newline = text.indexOf("\n");
  if (newline === -1 || /[^ \t]/.test(text.slice(0, newline))) return result;
  var rest = text.slice(newline + 1);
  var k = /^[ \t]*/.exec(rest)[0].length;
  result.content = rest.slice(0, k);
  result.closing = result.content;
  var lastNewline = text.lastIndexOf("\n");
  var closingLine = text.slice(lastNewline + 1);
  if (k === 0 || /^[ \t]*$/.test(rest) || rest.indexOf("\n") === -1) return result;
  if (/[^ \t]/.test(closingLine)) return result;
  var lines = text.slice(newline + 1, lastNewline + 1).split("\n");
  lines.pop();
  var out = "\n";
  for (var i = 0; i < lines.length; i++) {
    var line = lines[i];
    var blanks = /^[ \t]*/.exec(line)[0].length;
    if (blanks >= k) out += line.slice(k) + "\n";
    else if (blanks === line.length) out += "\n";
    else return result;
  }
  result.text = out;
  result.closing = closingLine;
  return result;
}

function callSite(testPath) {
  var stack = String(new Error().stack || "").split("\n");
  for (var i = 0; i < stack.length; i++) {
    var at = stack[i].lastIndexOf(testPath + ":");
    if (at === -1) continue;
    var match = /^:(\d+):(\d+)/.exec(stack[i].slice(at + testPath.length));
    if (match) return { line: Number(match[1]), column: Number(match[2]) };
  }
  return null;
}

// Concurrent tests share one snapshot counter per name, and a finished test's name may be reused.
var concurrentRuns = 0;
function enterConcurrent(step) { concurrentRuns += step; }
function refuseOutsideTest(x) {
  if (!x.entry && concurrentRuns > 0) throw new Error("Snapshot matchers are not supported in concurrent tests");
  if (x.entry && x.entry !== currentEntry) throw new Error("Snapshot matchers are not supported after the test has finished executing");
}

function matchInline(x, name, value, hasProperties, snapshot) {
  var file = snapshots.file;
  refuseOutsideTest(x);
  if (!x.entry || !file) fail(x, name, "", "\n\n<b>Matcher error<r>: Snapshot matchers cannot be used outside of a test\n");
  snapshots.total++;
  var base = x.entry.testFullName;
  snapshots.counters[base] = (snapshots.counters[base] || 0) + 1;
  var received = snapshotText(value);
  var dedented = null;
  if (snapshot !== @undefined) {
    dedented = dedentSnapshot(String(snapshot));
    if (dedented.text === received) { snapshots.passed++; return; }
    if (!hooks.updateSnapshots) {
      snapshots.failed++;
      throw new Error(render(header(name, "<green>expected<r>", false) + "\n\n" + printDiff(false, received, dedented.text) + "\n"));
    }
    snapshots.passed++;
  } else if (hooks.isCI() && !hooks.updateSnapshots) {
    fail(x, name, "", "\n\n<b>Matcher error<r>: Inline snapshot creation is disabled in CI environments unless --update-snapshots is used.\nTo override, set the environment variable CI=false.\n\nReceived: " + esc(received));
  }
  var site = callSite(file.testPath);
  if (!site) fail(x, name, "", "\n\n<b>Matcher error<r>: Inline snapshot matchers must be called from the test file:\n  Expected to be called from file: <green>" + esc(file.testPath) + "<r>\n");
  var edits = pendingInline.get(file.testPath);
  if (!edits) pendingInline.set(file.testPath, (edits = []));
  edits.push({ content: dedented ? dedented.content : @undefined, closing: dedented ? dedented.closing : @undefined, value: received, name: name,
    line: site.line, column: site.column, hasProperties: hasProperties, isNew: snapshot === @undefined, order: edits.length });
}

function escapeTemplate(text) { return text.replace(/[\\`]/g, "\\$&").replace(/\$\{/g, "\\${"); }

function inlineLiteral(edit, lineIndent) {
  var value = edit.value;
  if (value === "" || value[0] !== "\n") return "`" + escapeTemplate(value) + "`";
  var indent = edit.content !== @undefined ? edit.content : lineIndent + "  ";
  var closing = edit.closing !== @undefined ? edit.closing : lineIndent;
  var lines = value.slice(1).split("\n");
  var last = lines.pop();
  var out = "\n";
  for (var i = 0; i < lines.length; i++) out += lines[i] === "" ? "\n" : indent + lines[i] + "\n";
  if (last !== "") out += indent + last;
  return "`" + escapeTemplate(out + closing) + "`";
}

// The arguments of the call that starts at `open` (the "("): their ranges, up to the closing ")".
function callArguments(source, open) {
  var args = [];
  var depth = 0, start = open + 1, i = open + 1;
  var hasContent = false;
  for (; i < source.length; i++) {
    var ch = source[i];
    if (ch === "`" || ch === "\"" || ch === "'") {
      var quoteChar = ch;
      for (i++; i < source.length && source[i] !== quoteChar; i++) if (source[i] === "\\") i++;
      hasContent = true;
      continue;
    }
    if (ch === "/" && source[i + 1] === "/") { while (i < source.length && source[i] !== "\n") i++; continue; }
    if (ch === "/" && source[i + 1] === "*") { i = source.indexOf("*/", i + 2) + 1; if (i === 0) return null; continue; }
    if (ch === "(" || ch === "[" || ch === "{") depth++;
    else if (ch === ")" || ch === "]" || ch === "}") {
      if (depth === 0) {
        if (hasContent) args.push({ start: start, end: i });
        return { args: args, close: i };
      }
      depth--;
    } else if (ch === "," && depth === 0) {
      args.push({ start: start, end: i });
      start = i + 1;
      hasContent = false;
      continue;
    }
    if (!/\s/.test(ch)) hasContent = true;
  }
  return null;
}

function trimRange(source, range) {
  var start = range.start, end = range.end;
  while (start < end && /\s/.test(source[start])) start++;
  while (end > start && /\s/.test(source[end - 1])) end--;
  return { start: start, end: end };
}

function isStringLiteral(text) { return /^(`(?:[^`\\$]|\\[\s\S]|\$(?!\{))*`|"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')$/.test(text); }

function writeInlineSnapshots() {
  var fs = require("node:fs");
  var allWritten = true;
  pendingInline.forEach(function (edits, path) {
    edits.sort(function (a, b) { return a.line - b.line || a.column - b.column || a.order - b.order; });
    var source;
    try { source = fs.readFileSync(path, "utf8"); } catch (error) {
      hooks.write(render("<red>error<r><d>:<r> Failed to update inline snapshot: Failed to open file: " + (error.code || "UNKNOWN") + "\n"));
      allWritten = false;
      return;
    }
    var lineStarts = [0];
    for (var p = 0; p < source.length; p++) if (source[p] === "\n") lineStarts.push(p + 1);
    var out = "", copiedTo = 0, errors = [], previous = null;
    for (var e = 0; e < edits.length; e++) {
      var edit = edits[e];
      var problem = function (text) { errors.push(path + ":" + edit.line + ":" + edit.column + ": Failed to update inline snapshot: " + text); };
      if (previous && previous.line === edit.line && previous.column === edit.column) {
        if (previous.value !== edit.value) problem("Multiple inline snapshots on the same line must all have the same value:\n" + render(printDiff(false, edit.value, previous.value)));
        continue;
      }
      previous = edit;
      if (edit.line > lineStarts.length) { problem("Ln " + edit.line + ", Col " + edit.column + " not found"); continue; }
      var lineStart = lineStarts[edit.line - 1];
      var lineEnd = edit.line < lineStarts.length ? lineStarts[edit.line] : source.length;
      var at = source.indexOf(edit.name, lineStart + Math.max(0, edit.column - 2));
      if (at === -1 || at >= lineEnd) at = source.lastIndexOf(edit.name, lineStart + edit.column);
      if (at === -1 || at < lineStart) { problem("Could not find '" + edit.name + "' here"); continue; }
      var open = at + edit.name.length;
      while (open < source.length && /\s/.test(source[open])) open++;
      if (source[open] !== "(") { problem("Could not find '" + edit.name + "' here"); continue; }
      var call = callArguments(source, open);
      if (!call) { problem("Could not read the call's arguments"); continue; }
      var args = call.args.map(function (range) { return trimRange(source, range); });
      var range, prefix = "";
      if (args.length === 0) {
        if (edit.hasProperties) { problem("Snapshot has matchers and yet has no arguments"); continue; }
        range = { start: call.close, end: call.close };
      } else if (args.some(function (a) { return source.slice(a.start, a.start + 3) === "..."; })) {
        problem("Spread is not allowed"); continue;
      } else if (args.length === 1) {
        if (edit.hasProperties) { range = { start: args[0].end, end: args[0].end }; prefix = ", "; }
        else if (!isStringLiteral(source.slice(args[0].start, args[0].end))) { problem("Argument must be a string literal"); continue; }
        else range = args[0];
      } else if (args.length === 2) {
        if (!edit.hasProperties) { problem("Snapshot does not have matchers and yet has two arguments"); continue; }
        if (!isStringLiteral(source.slice(args[1].start, args[1].end))) { problem("Argument must be a string literal"); continue; }
        range = args[1];
      } else { problem("Snapshot expects at most two arguments"); continue; }
      if (range.start < copiedTo) { problem("Did not advance."); continue; }
      var rangeLine = source.lastIndexOf("\n", range.start - 1) + 1;
      var lineIndent = /^[ \t]*/.exec(source.slice(rangeLine, range.start))[0];
      out += source.slice(copiedTo, range.start) + prefix + inlineLiteral(edit, lineIndent);
      copiedTo = range.end;
      if (edit.isNew) snapshots.added++;
    }
    out += source.slice(copiedTo);
    if (errors.length) {
      hooks.write(errors.map(function (text) { return render("<red>error<r><d>:<r> ") + text + "\n"; }).join(""));
      allWritten = false;
      return;
    }
    if (out !== source) fs.writeFileSync(path, out);
  });
  pendingInline.clear();
  return allWritten;
}

function snapshotArgumentChecks(x, name, args) {
  if (x.negated) fail(x, name, "", "\n\n<b>Matcher error<r>: Snapshot matchers cannot be used with <b>not<r>\n");
}

defineMatcher("toMatchInlineSnapshot", "<green>properties<r><d>, <r>hint", function (x, received, args) {
  countExpectCall(x);
  snapshotArgumentChecks(x, "toMatchInlineSnapshot", args);
  var properties, snapshot;
  var isText = function (v) { return typeof v === "string" || v instanceof String; };
  if (args.length === 1) {
    if (isText(args[0])) snapshot = String(args[0]);
    else if (typeof args[0] === "object" && args[0] !== null || typeof args[0] === "function") properties = args[0];
    else fail(x, "", "", "\n\nMatcher error: Expected first argument to be a string or object\n");
  } else if (args.length >= 2) {
    if (typeof args[0] !== "object" || args[0] === null) fail(x, "toMatchInlineSnapshot", "<green>properties<r><d>, <r>hint", "\n\nMatcher error: Expected <green>properties<r> must be an object\n");
    properties = args[0];
    if (isText(args[1])) snapshot = String(args[1]);
  }
  if (properties) {
    if (typeof received !== "object" || received === null)
      fail(x, "toMatchInlineSnapshot", "<green>properties<r><d>, <r>hint", "\n\n<b>Matcher error: <red>received<r> values must be an object when the matcher has <green>properties<r>\n");
    if (!matchObject(received, properties)) fail(x, "toMatchInlineSnapshot", "<green>properties<r>", "\n\n" + diffValues(received, properties, false) + "\n");
    received = Object.assign(Array.isArray(received) ? [] : {}, received, properties);
  }
  matchInline(x, "toMatchInlineSnapshot", received, !!properties, snapshot);
});

function thrownSnapshotValue(x, name, received) {
  var threw = false, thrown;
  if (x.promise) { threw = true; thrown = received; }
  else {
    if (typeof received !== "function") throw new Error("Expected value must be a function");
    try { received(); } catch (error) { threw = true; thrown = error; }
  }
  if (!threw) fail(x, name, "", "\n\n<b>Matcher error<r>: Received function did not throw\n");
  if (thrown instanceof Error && thrown.message !== @undefined && thrown.message !== null && thrown.message !== "") return thrown.message;
  return @undefined;
}

defineMatcher("toThrowErrorMatchingInlineSnapshot", "", function (x, received, args) {
  countExpectCall(x);
  snapshotArgumentChecks(x, "toThrowErrorMatchingInlineSnapshot", args);
  if (args.length > 1) fail(x, "", "", "\n\nMatcher error: Expected zero or one arguments\n");
  if (args.length === 1 && typeof args[0] !== "string" && !(args[0] instanceof String)) fail(x, "", "", "\n\nMatcher error: Expected first argument to be a string\n");
  matchInline(x, "toThrowErrorMatchingInlineSnapshot", thrownSnapshotValue(x, "toThrowErrorMatchingInlineSnapshot", received), false, args.length ? String(args[0]) : @undefined);
});

defineMatcher("toThrowErrorMatchingSnapshot", "", function (x, received, args) {
  snapshotArgumentChecks(x, "toThrowErrorMatchingSnapshot", args);
  if (args.length > 1) { countExpectCall(x); fail(x, "", "", "\n\nMatcher error: Expected zero or one arguments\n"); }
  if (args.length === 1 && typeof args[0] !== "string" && !(args[0] instanceof String)) { countExpectCall(x); fail(x, "", "", "\n\nMatcher error: Expected first argument to be a string\n"); }
  var value = thrownSnapshotValue(x, "toThrowErrorMatchingSnapshot", received);
  return ExpectPrototype.toMatchSnapshot.@call(makeSnapshotExpect(x, value), args.length ? String(args[0]) : @undefined);
});

function makeSnapshotExpect(x, value) {
  var copy = makeExpect(value, x.label);
  copy.entry = x.entry;
  return copy;
}

defineMatcher("toMatchSnapshot", "<green>properties<r><d>, <r>hint", function (x, received, args) {
  countExpectCall(x);
  snapshotArgumentChecks(x, "toMatchSnapshot", args);
  var entry = x.entry;
  var file = snapshots.file;
  refuseOutsideTest(x);
  if (!entry || !file) throw new Error("Snapshot matchers cannot be used outside of a test");
  var properties = typeof args[0] === "object" && args[0] !== null ? args[0] : @undefined;
  var hint = typeof args[0] === "string" ? args[0] : args[1];
  if (args.length === 1 && !properties && typeof args[0] !== "string" && args[0] !== @undefined) fail(x, "", "", "\n\nMatcher error: Expected first argument to be a string or object\n");
  if (properties) {
    if (!matchObject(received, properties)) fail(x, "toMatchSnapshot", "<green>properties<r>", "\n\n" + diffValues(received, properties, false) + "\n");
    received = Object.assign(Array.isArray(received) ? [] : {}, received, properties);
  }
  var base = entry.testFullName + (hint ? ": " + hint : "");
  var counter = (snapshots.counters[base] || 0) + 1;
  snapshots.counters[base] = counter;
  var key = base + " " + counter;
  if (!file.data) file.data = readSnapshotFile(file.path, file.testPath);
  var text = snapshotText(received);
  snapshots.total++;
  var stored = file.data[key];
  if (stored === @undefined || hooks.updateSnapshots) {
    if (stored === @undefined && hooks.isCI() && !hooks.updateSnapshots) {
      snapshots.failed++;
      fail(x, "toMatchSnapshot", "", "\n\nSnapshot creation is not allowed in CI environments unless --update-snapshots is used\nIf this is not a CI environment, set the environment variable CI=false to force allow.\n\nReceived: " + esc(text) + "\n");
    }
    if (stored !== text) { file.data[key] = text; file.dirty = true; }
    if (stored === @undefined) snapshots.added++; else snapshots.passed++;
    return;
  }
  if (stored === text) { snapshots.passed++; return; }
  snapshots.failed++;
  fail(x, "toMatchSnapshot", "", "\n\n" + printDiff(false, trimOneNewline(text), trimOneNewline(stored)) + "\n");
});

// ---------------------------------------------------------------------------------------------
// expect.extend and the statics.

function matcherContext(not) {
  return {
    isNot: not, promise: "", equals: function (a, b) { return equals(a, b, false); }, customTesters: custom.equalityTesters,
    utils: matcherUtils, expand: false,
  };
}

var matcherUtils = {
  printReceived: function (v) { return render("<red>" + esc(format(v)) + "<r>"); },
  printExpected: function (v) { return render("<green>" + esc(format(v)) + "<r>"); },
  matcherHint: function (name, received, expected) {
    return render("<d>expect(<r><red>" + esc(received === @undefined ? "received" : received) + "<r><d>).<r>" + esc(name) + "<d>(<r><green>" + esc(expected === @undefined ? "expected" : expected) + "<r><d>)<r>");
  },
  stringify: function (v) { return format(v); },
  diff: function (a, b) { return render(diffValues(b, a, false)); },
  equals: function (a, b) { return equals(a, b, false); },
};

// The parameter list a custom matcher's failure line shows: the matcher's own parameters after the
// received value, read from its source; "...args" when there is no source to read.
function matcherParams(matcher) {
  var text = Function.prototype.toString.@call(matcher);
  var open = text.indexOf("(");
  var close = open < 0 ? -1 : text.indexOf(")", open);
  if (text.indexOf("[native code]") >= 0 || open < 0 || close < 0) return "<green>...args<r>";
  var pieces = text.slice(open + 1, close).split(",").slice(1);
  if (!pieces.length) return "";
  return "<green>" + pieces.map(function (piece, i) {
    var trimmed = piece.replace(/^ +| +$/g, "");
    return trimmed ? esc(trimmed) : "arg" + i;
  }).join("<r><d>, <r><green>") + "<r>";
}

function extend(matchers) {
  if (typeof matchers !== "object" || matchers === null) throw new TypeError("expect.extend() takes an object of matchers");
  Object.keys(matchers).forEach(function (name) {
    var matcher = matchers[name];
    if (typeof matcher !== "function") throw new TypeError("expect.extend: `" + name + "` is not a valid matcher. Must be a function, is \"" + typeof matcher + "\"");
    custom.matchers[name] = matcher;
    defineMatcher(name, matcherParams(matcher), function (x, received, args) {
      countExpectCall(x);
      var result = matcher.@apply(matcherContext(x.negated), [received].concat(Array.prototype.slice.@call(args)));
      var check = function (outcome) {
        if (typeof outcome !== "object" || outcome === null || typeof outcome.pass !== "boolean")
          throw new Error("Unexpected return from matcher function `" + name + "`.\nMatcher functions should return an object in the following format:\n  {message?: string | function, pass: boolean}\n'" + format(outcome) + "' was returned");
        if (verdict(x, outcome.pass)) return;
        var message = typeof outcome.message === "function" ? outcome.message() : outcome.message;
        var text = message === @undefined ? "No message was specified for this matcher." : String(message);
        throw new Error(x.label ? x.label + "\n\n" + text : text);
      };
      if (result && typeof result.then === "function") return result.then(check);
      check(result);
    });
    expect[name] = function () {
      var args = Array.prototype.slice.@call(arguments);
      return makeFlaggedAsymmetric(name, args, false, function (other) { return matcher.@apply(matcherContext(false), [other].concat(args)).pass; },
        function () { return args.map(function (a) { return format(a); }).join(", "); });
    };
    ExpectStaticPrototype[name] = function () {
      var args = Array.prototype.slice.@call(arguments);
      var flags = staticFlags(this), not = (flags & FLAG_NOT) !== 0;
      return makeFlaggedAsymmetric(name, args, not, function (other) { return matcher.@apply(matcherContext(not), [other].concat(args)).pass; },
        function () { return args.map(function (a) { return format(a); }).join(", "); }, flags & (FLAG_RESOLVES | FLAG_REJECTS));
    };
  });
}

var positive = asymmetricFactories(0);
Object.keys(positive).forEach(function (name) {
  expect[name] = positive[name];
  ExpectStaticPrototype[name] = function () { return asymmetricFactories(staticFlags(this))[name].@apply(@undefined, arguments); };
});

// expect.not, expect.resolvesTo and expect.rejectsTo: each read makes a new object, so a saved one never changes.
var staticFlagsOf = new WeakMap();
function makeStatic(flags) { var object = Object.create(ExpectStaticPrototype); staticFlagsOf.set(object, flags); return object; }
function staticFlags(object) { var flags = staticFlagsOf.get(object); return flags === @undefined ? 0 : flags; }
function promiseModifier(member, bit) {
  return function () {
    var flags = staticFlags(this);
    if (flags & (FLAG_RESOLVES | FLAG_REJECTS))
      throw new Error("expect." + member + ": already called expect." + (flags & FLAG_RESOLVES ? "resolvesTo" : "rejectsTo") + " on this chain");
    return makeStatic(flags | bit);
  };
}
ObjectDefineProperty(ExpectStaticPrototype, "not", { __proto__: null, configurable: true, get: function () { return makeStatic(staticFlags(this) ^ FLAG_NOT); } });
ObjectDefineProperty(ExpectStaticPrototype, "resolvesTo", { __proto__: null, configurable: true, get: promiseModifier("resolvesTo", FLAG_RESOLVES) });
ObjectDefineProperty(ExpectStaticPrototype, "rejectsTo", { __proto__: null, configurable: true, get: promiseModifier("rejectsTo", FLAG_REJECTS) });
ObjectDefineProperty(expect, "not", { __proto__: null, configurable: true, get: function () { return makeStatic(FLAG_NOT); } });
ObjectDefineProperty(expect, "resolvesTo", { __proto__: null, configurable: true, get: function () { return makeStatic(FLAG_RESOLVES); } });
ObjectDefineProperty(expect, "rejectsTo", { __proto__: null, configurable: true, get: function () { return makeStatic(FLAG_REJECTS); } });
expect.extend = extend;
expect.addEqualityTesters = function addEqualityTesters(testers) {
  if (!Array.isArray(testers)) throw new TypeError("expect.addEqualityTesters: expected an array of functions");
  custom.equalityTesters.push.@apply(custom.equalityTesters, testers);
};
expect.assertions = function assertions(n) {
  if (arguments.length === 0) throw new Error("expect.assertions() takes 1 argument");
  if (typeof n !== "number" || !Number.isInteger(n) || n < 0 || n > 4294967295) throw new Error("Expected value must be a non-negative integer: " + format(n));
  var entry = requireEntry();
  entry.assertionMode = 2;
  entry.expectedCount = n;
};
expect.hasAssertions = function hasAssertions() {
  var entry = requireEntry();
  if (entry.assertionMode !== 2) entry.assertionMode = 1;
};
function requireEntry() {
  if (!hooks.fileRun()) throw new Error("expect.assertions() must be called within a test");
  if (!currentEntry) throw new Error("expect.assertions() is not supported in the describe phase, in concurrent tests, between tests, or after test execution has completed");
  return currentEntry;
}
expect.unreachable = function unreachable(message) {
  if (message === @undefined || message === null || typeof message === "string" || message instanceof String) {
    var error = new Error(message === @undefined || message === null ? "reached unreachable code" : String(message));
    error.name = "UnreachableError";
    throw error;
  }
  throw message;
};
expect.addSnapshotSerializer = function addSnapshotSerializer() { throw new Error("Not implemented"); };
expect.getState = function getState() {
  return { assertionCalls: currentEntry ? currentEntry.expectCount : 0, currentTestName: currentEntry ? currentEntry.testFullName : @undefined };
};

// expectTypeOf checks types at compile time; at run time every check passes.
function expectTypeOf() { return typeProxy; }
var typeProxy = new Proxy(function () {}, {
  get: function (target, key) { return key === "then" ? @undefined : typeProxy; },
  apply: function () { return typeProxy; },
});

export default {
  expect: expect,
  expectTypeOf: expectTypeOf,
  attach: attach,
  setCurrentEntry: setCurrentEntry,
  useMockState: useMockState,
  snapshotCounters: snapshotCounters,
  sharedState: sharedState,
  adoptSharedState: adoptSharedState,
  resetSnapshotCounters: resetSnapshotCounters,
  beginFile: beginFile,
  endFile: endFile,
  saveSnapshotFiles: saveSnapshotFiles,
  enterConcurrent: enterConcurrent,
  writeInlineSnapshots: writeInlineSnapshots,
  format: format,
  printDiff: printDiff,
  equals: equals,
  setAgentMode: function (on) { runnerAgent = on; },
};
