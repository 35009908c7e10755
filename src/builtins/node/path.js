// node:path: the posix and win32 namespaces over the native path functions (one native per name
// serves both flavours); this platform's namespace is posix.
var [bindingPosix, bindingWin32] = @lazy(path_bindings);

function namespace(binding, sep, delimiter, windows) {
  return {
    resolve: binding.resolve,
    normalize: binding.normalize,
    isAbsolute: binding.isAbsolute,
    join: binding.join,
    relative: binding.relative,
    toNamespacedPath: binding.toNamespacedPath,
    dirname: binding.dirname,
    basename: binding.basename,
    extname: binding.extname,
    format: binding.format,
    parse: binding.parse,
    sep,
    delimiter,
    win32: null,
    posix: null,
    _makeLong: binding.toNamespacedPath,
    matchesGlob: windows ? matchesGlobWin32 : matchesGlobPosix,
  };
}


// matchesGlob follows node's matcher: '\\' always separates (there are no escapes), braces expand
// first (lists, and ranges of numbers or letters), '**' spans whole segments but never one that
// starts with '.', '*' '?' and '!(...)' never match a leading '.', extglobs +() *() ?() @() !()
// and [...] classes with POSIX names, "." and ".." inside a path fold away, and a path's final '/' is
// ignored. On win32 the drive letter ignores case.
function validateGlobArgument(value, name) {
  if (typeof value !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string", value);
}

function matchesGlobPosix(path, pattern) {
  validateGlobArgument(path, "path");
  validateGlobArgument(pattern, "pattern");
  return globMatches(path, pattern, false);
}

function matchesGlobWin32(path, pattern) {
  validateGlobArgument(path, "path");
  validateGlobArgument(pattern, "pattern");
  return globMatches(path, pattern, true);
}

function globMatches(path, pattern, windows) {
  if (windows) path = path.replaceAll("\\", "/");
  pattern = pattern.replaceAll("\\", "/");
  if (pattern === "") return path === "";
  var file = foldSegments(path.split(/\/+/));
  var alternatives = expandBraces(pattern);
  for (var i = 0; i < alternatives.length; i++) {
    // An alternative that expands to nothing matches nothing, not the empty path.
    if (alternatives[i] === "") continue;
    var segments = foldSegments(alternatives[i].split(/\/+/));
    if (windows && segments.length && file.length && /^[a-zA-Z]:$/.test(segments[0]) && /^[a-zA-Z]:$/.test(file[0])) {
      if (segments[0].toLowerCase() !== file[0].toLowerCase()) continue;
      segments[0] = file[0];
    }
    if (matchSegments(file, 0, segments.map(compileSegment), 0)) return true;
  }
  return false;
}

// "a/./b" is "a/b" and "a/b/../c" is "a/c"; a leading "./" stays.
function foldSegments(segments) {
  var out = [];
  for (var i = 0; i < segments.length; i++) {
    var segment = segments[i];
    if (segment === "." && out.length > 0) continue;
    if (segment === ".." && out.length > 0) {
      var last = out[out.length - 1];
      if (last !== "" && last !== "." && last !== ".." && last !== "**") {
        out.pop();
        continue;
      }
    }
    out.push(segment);
  }
  if (out.length === 0) out.push("");
  return out;
}

var kGlobStar = {};

function isHiddenSegment(segment) {
  return segment.length > 0 && segment[0] === ".";
}

function matchSegments(file, fi, pattern, pi) {
  while (fi < file.length && pi < pattern.length) {
    var part = pattern[pi];
    if (part === kGlobStar) {
      if (pi + 1 === pattern.length) {
        for (; fi < file.length; fi++) if (isHiddenSegment(file[fi])) return false;
        return true;
      }
      for (var from = fi; from < file.length; from++) {
        if (matchSegments(file, from, pattern, pi + 1)) return true;
        if (isHiddenSegment(file[from])) return false;
      }
      return false;
    }
    var segment = file[fi];
    if (typeof part === "string") {
      if (part !== segment) return false;
    } else if (segment === "" || segment === "." || segment === ".." || !part.test(segment)) {
      return false;
    }
    fi++;
    pi++;
  }
  if (fi === file.length && pi === pattern.length) return true;
  // "a/" matches "a": the one empty segment after the last is the trailing slash.
  return pi === pattern.length && fi === file.length - 1 && file[fi] === "";
}

function expandBraces(text) {
  for (var open = text.indexOf("{"); open !== -1; open = text.indexOf("{", open + 1)) {
    var depth = 0, close = -1, commas = [];
    for (var i = open; i < text.length; i++) {
      var c = text[i];
      if (c === "{") depth++;
      else if (c === "}" && --depth === 0) { close = i; break; }
      else if (c === "," && depth === 1) commas.push(i);
    }
    if (close === -1) return [text];
    var body = text.slice(open + 1, close);
    var items = null;
    if (commas.length) {
      items = [];
      var start = open + 1;
      for (var k = 0; k < commas.length; k++) { items.push(text.slice(start, commas[k])); start = commas[k] + 1; }
      items.push(text.slice(start, close));
    } else {
      items = expandRange(body);
    }
    if (!items) continue;
    var head = text.slice(0, open), tails = expandBraces(text.slice(close + 1)), out = [];
    for (var a = 0; a < items.length; a++) {
      var inner = expandBraces(items[a]);
      for (var b = 0; b < inner.length; b++)
        for (var t = 0; t < tails.length; t++) out.push(head + inner[b] + tails[t]);
    }
    return out;
  }
  return [text];
}

function expandRange(body) {
  var m = /^(-?\d+)\.\.(-?\d+)(?:\.\.(-?\d+))?$/.exec(body);
  var letters = false;
  if (!m) {
    m = /^([a-zA-Z])\.\.([a-zA-Z])(?:\.\.(-?\d+))?$/.exec(body);
    if (!m) return null;
    letters = true;
  }
  var from = letters ? m[1].charCodeAt(0) : +m[1];
  var to = letters ? m[2].charCodeAt(0) : +m[2];
  var step = Math.abs(m[3] === undefined ? 1 : +m[3]) || 1;
  var out = [];
  if (from <= to) for (var v = from; v <= to && out.length < 100000; v += step) out.push(letters ? String.fromCharCode(v) : String(v));
  else for (var w = from; w >= to && out.length < 100000; w -= step) out.push(letters ? String.fromCharCode(w) : String(w));
  return out;
}

var kClassNames = {
  alnum: "\\p{L}\\p{Nl}\\p{Nd}", alpha: "\\p{L}\\p{Nl}", ascii: "\\x00-\\x7f", blank: "\\p{Zs}\\t",
  cntrl: "\\p{Cc}", digit: "\\p{Nd}", graph: "\\p{Z}\\p{C}", lower: "\\p{Ll}", print: "\\p{C}",
  punct: "\\p{P}", space: "\\p{Z}\\t\\r\\n\\v\\f", upper: "\\p{Lu}", word: "\\p{L}\\p{Nl}\\p{Nd}\\p{Pc}",
  xdigit: "A-Fa-f0-9",
};
var kNegatedClassNames = { graph: true, print: true };

function escapeRegExp(c) {
  return /[\\^$.*+?()[\]{}|\/-]/.test(c) ? "\\" + c : c;
}

// A segment without wildcards compares as text; otherwise a regular expression of the whole segment.
function compileSegment(segment) {
  if (segment === "**") return kGlobStar;
  var state = { text: segment, magic: false, unicode: false };
  var body = compileSequence(state, 0, segment.length).source;
  if (!state.magic) return segment;
  // Only a pattern that starts with a literal '.' (or a class or group that names one) reaches a
  // hidden name.
  var first = segment[0];
  var guard = (first === "*" || first === "?") && segment[1] !== "(" ? "(?!\\.)" : "";
  if (first === "!" && segment[1] === "(") guard = "(?!\\.)";
  try {
    return new RegExp("^" + guard + body + "$", state.unicode ? "u" : "");
  } catch {
    return segment;
  }
}

function findGroupEnd(text, open) {
  var depth = 0;
  for (var i = open; i < text.length; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")" && --depth === 0) return i;
  }
  return -1;
}

function splitAlternatives(text, start, end) {
  var parts = [], depth = 0, from = start;
  for (var i = start; i < end; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")") depth--;
    else if (text[i] === "|" && depth === 0) { parts.push([from, i]); from = i + 1; }
  }
  parts.push([from, end]);
  return parts;
}

function compileSequence(state, start, end) {
  var text = state.text, out = "";
  for (var i = start; i < end; i++) {
    var c = text[i];
    if ("+*?@!".includes(c) && text[i + 1] === "(") {
      var close = findGroupEnd(text, i + 1);
      if (close !== -1 && close < end) {
        state.magic = true;
        var alts = splitAlternatives(text, i + 2, close).map(function (range) {
          return compileSequence(state, range[0], range[1]).source;
        }).join("|");
        if (c === "!") {
          var rest = compileSequence(state, close + 1, end).source;
          out += "(?:(?!(?:" + alts + ")" + rest + "$)[^/]*?)" + rest;
          return { source: out };
        }
        out += "(?:" + alts + ")" + (c === "+" ? "+" : c === "*" ? "*" : c === "?" ? "?" : "");
        i = close;
        continue;
      }
    }
    if (c === "*") {
      state.magic = true;
      while (text[i + 1] === "*") i++;
      out += "[^/]*?";
    } else if (c === "?") {
      state.magic = true;
      out += "[^/]";
    } else if (c === "[") {
      var klass = compileClass(state, i, end);
      if (klass) {
        state.magic = true;
        out += klass.source;
        i = klass.end;
      } else {
        out += "\\[";
      }
    } else {
      out += escapeRegExp(c);
    }
  }
  return { source: out };
}

// "[...]": '!' or '^' first negates, a ']' first is a member, ranges, [:name:] classes. A reversed
// range matches nothing.
function compileClass(state, open, end) {
  var text = state.text, i = open + 1, negate = false, members = "", empty = false, names = "", negatedNames = "";
  if (text[i] === "!" || text[i] === "^") { negate = true; i++; }
  var first = i;
  for (; i < end; i++) {
    var c = text[i];
    if (c === "]" && i > first) {
      var inner = members + names;
      var source;
      if (empty && !inner && !negatedNames) source = negate ? "[^/]" : "(?!)";
      else if (negatedNames) source = negate ? "(?:[" + inner + "]|[^" + negatedNames + "])" : "(?![" + negatedNames + "])[^/]";
      else source = negate ? "[^/" + inner + "]" : "[" + inner + "]";
      if (negatedNames && !negate && inner) source = "(?:[" + inner + "]|(?![" + negatedNames + "])[^/])";
      if (negatedNames && negate) source = "(?![" + inner + "])[" + negatedNames + "]";
      return { source, end: i };
    }
    if (c === "[" && text[i + 1] === ":") {
      var close = text.indexOf(":]", i + 2);
      var name = close === -1 ? null : text.slice(i + 2, close);
      if (name !== null && kClassNames[name] !== undefined) {
        if (kNegatedClassNames[name]) negatedNames += kClassNames[name];
        else names += kClassNames[name];
        state.unicode = true;
        i = close + 1;
        continue;
      }
    }
    if (text[i + 1] === "-" && i + 2 < end && text[i + 2] !== "]") {
      var low = text[i], high = text[i + 2];
      if (high < low) empty = true;
      else members += escapeRegExp(low) + "-" + escapeRegExp(high);
      i += 2;
      continue;
    }
    members += escapeRegExp(c);
  }
  return null;
}

var posix = namespace(bindingPosix, "/", ":", false);
var win32 = namespace(bindingWin32, "\\", ";", true);
posix.win32 = win32.win32 = win32;
posix.posix = win32.posix = posix;

export default posix;
