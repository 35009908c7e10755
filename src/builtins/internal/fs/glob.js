// internal:fs/glob: fs.glob, fs.globSync and fs.promises.glob over Kiv.Glob walks. Paths come out
// relative to cwd (absolute for an absolute pattern), files and folders alike, each once.
var { getValidatedPath, validateFunction, validateObject, Dirent } = require("internal:fs/binding");
var pathModule = require("node:path");
var { callOutside } = require("internal:shared");
var { lstatSync } = require("node:fs");

function validatePatterns(pattern) {
  var list = @isArray(pattern) ? pattern : [pattern];
  for (var i = 0; i < list.length; i++) {
    if (typeof list[i] !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, @isArray(pattern) ? `pattern[${i}]` : "pattern", "string", list[i]);
  }
  // node reports the matches of "./x" without the leading "./", which the walker would keep.
  return list.map((item) => {
    while (item.startsWith("./") && item.length > 2)
      item = item.slice(2);
    return item;
  });
}

function readOptions(options) {
  if (options == null)
    options = {};
  validateObject(options, "options");
  var { cwd, exclude, withFileTypes } = options;
  var root = cwd == null ? process.cwd() : pathModule.resolve(getValidatedPath(cwd, "options.cwd"));
  var excludes = null;
  if (@isArray(exclude)) {
    for (var i = 0; i < exclude.length; i++) {
      if (typeof exclude[i] !== "string")
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, `options.exclude[${i}]`, "string", exclude[i]);
    }
    var globs = exclude.map((item) => new Kiv.Glob(item));
    excludes = (entry, path) => globs.some((glob) => glob.match(path));
  } else if (exclude != null) {
    validateFunction(exclude, "options.exclude");
    excludes = (entry, path) => !!exclude(entry);
  }
  return { root, excludes, withFileTypes: !!withFileTypes };
}

function direntOf(root, path) {
  var full = pathModule.resolve(root, path);
  var kind = 0;
  try {
    var stats = lstatSync(full);
    kind = stats.isFile() ? 1 : stats.isDirectory() ? 2 : stats.isSymbolicLink() ? 3 : stats.isFIFO() ? 4 : stats.isSocket() ? 5 : stats.isCharacterDevice() ? 6 : stats.isBlockDevice() ? 7 : 0;
  } catch {}
  return new Dirent(pathModule.basename(full), kind, pathModule.dirname(full));
}

// Keeps the new paths of one walk, in walk order; an excluded folder hides what lies below it.
function collector(settings) {
  var seen = new Set();
  var out = [];
  var verdicts = new Map();
  function excluded(path) {
    var verdict = verdicts.get(path);
    if (verdict === @undefined) {
      var parent = pathModule.dirname(path);
      verdict = parent !== path && parent !== "." && parent !== "/" && excluded(parent);
      if (!verdict)
        verdict = settings.excludes(settings.withFileTypes ? direntOf(settings.root, path) : path, path);
      verdicts.set(path, verdict);
    }
    return verdict;
  }
  return {
    add(path) {
      if (seen.has(path))
        return;
      seen.add(path);
      if (settings.excludes !== null && excluded(path))
        return;
      out.push(settings.withFileTypes ? direntOf(settings.root, path) : path);
    },
    out,
  };
}

function walkOptions(settings) {
  return { cwd: settings.root, onlyFiles: false, followSymlinks: false };
}

function globSync(pattern, options) {
  var patterns = validatePatterns(pattern);
  var settings = readOptions(options);
  var results = collector(settings);
  for (var item of patterns) {
    for (var path of new Kiv.Glob(item).scanSync(walkOptions(settings)))
      results.add(path);
  }
  return results.out;
}

async function* globPromises(pattern, options) {
  var patterns = validatePatterns(pattern);
  var settings = readOptions(options);
  var results = collector(settings);
  for (var item of patterns) {
    for await (var path of new Kiv.Glob(item).scan(walkOptions(settings))) {
      var before = results.out.length;
      results.add(path);
      if (results.out.length > before)
        yield results.out[before];
    }
  }
}

function glob(pattern, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "callback");
  var patterns = validatePatterns(pattern);
  var settings = readOptions(options);
  (async () => {
    var results = collector(settings);
    for (var item of patterns) {
      for await (var path of new Kiv.Glob(item).scan(walkOptions(settings)))
        results.add(path);
    }
    return results.out;
  })().then(
    (matches) => callOutside(callback, null, matches),
    (error) => callOutside(callback, error),
  );
}

export default {
  glob,
  globSync,
  globPromises,
};
