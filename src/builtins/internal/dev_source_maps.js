// Source maps of the development server's client scripts and hot-update chunks. Each module is
// built with a map of its own, whose mappings are kept as text; a script's map places them at the
// lines the modules' code starts on. Mappings are relative to the segment before, so only a
// module's first segment is written anew: from where the module before ended. The summary (that
// first segment and the module's end) is read once.
var vlqDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
var vlqValues = new Int8Array(128).fill(-1);
for (var d = 0; d < 64; d++)
  vlqValues[vlqDigits.charCodeAt(d)] = d;

// A module's map as its build wrote it: read when a script's map or an error report first needs it.
function moduleSourceMap(path, text) {
  return { path, text, read: false, source: "", content: null, mappings: "", summary: null };
}

// False when the build's map is not one this server can place (it names one file, the module's).
function readMap(map) {
  if (map.read)
    return map.mappings !== "";
  map.read = true;
  var parsed;
  try {
    parsed = JSON.parse(map.text);
  } catch {
    parsed = null;
  }
  map.text = "";
  if (parsed === null || typeof parsed.mappings !== "string" || !Array.isArray(parsed.sources) || parsed.sources.length !== 1)
    return false;
  var path = map.path;
  map.source = path.startsWith("/") ? require("node:url").pathToFileURL(path).href : "kiv://" + path;
  map.content = Array.isArray(parsed.sourcesContent) && typeof parsed.sourcesContent[0] === "string" ? parsed.sourcesContent[0] : null;
  map.mappings = parsed.mappings;
  return map.mappings !== "";
}

// Calls `segment(line, fields, count, start, end)` for every segment; stops when it returns true.
function eachSegment(mappings, segment) {
  var fields = [0, 0, 0, 0, 0];
  var count = 0, value = 0, shift = 0, line = 0, start = 0;
  for (var i = 0; i <= mappings.length; i++) {
    var code = i < mappings.length ? mappings.charCodeAt(i) : 59;
    if (code === 59 || code === 44) {
      if (count > 0 && segment(line, fields, count, start, i))
        return;
      if (code === 59)
        line++;
      count = 0;
      start = i + 1;
      continue;
    }
    var digit = code < 128 ? vlqValues[code] : -1;
    if (digit < 0)
      return;
    value += (digit & 31) * Math.pow(2, shift);
    if (digit & 32) {
      shift += 5;
      continue;
    }
    if (count < 5)
      fields[count++] = value % 2 === 1 ? -(value - 1) / 2 : value / 2;
    value = 0;
    shift = 0;
  }
}

function summaryOf(map) {
  if (map.summary !== null)
    return map.summary;
  var summary = { first: null, start: 0, end: 0, line: 0, column: 0 };
  eachSegment(map.mappings, function (line, fields, count, start, end) {
    if (count < 4)
      return false;
    if (summary.first === null) {
      summary.first = [fields[0], fields[2], fields[3]];
      summary.start = start;
      summary.end = end;
    }
    summary.line += fields[2];
    summary.column += fields[3];
    return false;
  });
  map.summary = summary;
  return summary;
}

function vlq(value) {
  var rest = value < 0 ? -value * 2 + 1 : value * 2;
  var text = "";
  do {
    var digit = rest % 32;
    rest = Math.floor(rest / 32);
    text += vlqDigits[rest > 0 ? digit + 32 : digit];
  } while (rest > 0);
  return text;
}

function scriptSourceMap(lineMap) {
  var sources = [], contents = [], mappings = "";
  var line = 0, original = 0, column = 0;
  for (var i = 0; i < lineMap.length; i++) {
    var map = lineMap[i][2];
    if (map === null || !readMap(map))
      continue;
    var summary = summaryOf(map);
    if (summary.first === null)
      continue;
    var source = sources.length;
    sources.push(map.source);
    contents.push(map.content);
    var first = lineMap[i][0] - 1;
    if (first > line) {
      mappings += ";".repeat(first - line);
      line = first;
    }
    var text = map.mappings;
    mappings += text.slice(0, summary.start) + vlq(summary.first[0]) + vlq(source === 0 ? 0 : 1) + vlq(summary.first[1] - original) +
      vlq(summary.first[2] - column) + text.slice(summary.end);
    for (var at = text.indexOf(";"); at !== -1; at = text.indexOf(";", at + 1))
      line++;
    original = summary.line;
    column = summary.column;
  }
  return JSON.stringify({ version: 3, sources, sourcesContent: contents, names: [], mappings });
}

// The position in a module's file of a 0-based line and column of its built code, or null.
function originalPosition(map, line, column) {
  if (!readMap(map))
    return null;
  var found = null;
  var original = 0, originalColumn = 0, generatedLine = -1, generated = 0;
  eachSegment(map.mappings, function (at, fields, count) {
    if (at > line)
      return true;
    // Generated columns start again on each line.
    if (at !== generatedLine) {
      generatedLine = at;
      generated = 0;
    }
    generated += fields[0];
    if (count < 4)
      return false;
    if (at === line && generated > column && found !== null)
      return true;
    original += fields[2];
    originalColumn += fields[3];
    found = { line: original, column: originalColumn };
    return false;
  });
  return found;
}

export default { moduleSourceMap, scriptSourceMap, originalPosition }
