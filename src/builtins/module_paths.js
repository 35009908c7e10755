// node:module's Module._initPaths: recomputes Module.globalPaths, the global folders the CommonJS
// loader searches after the node_modules folders. node:module comes from the internal module
// registry (a detached call still updates it); Kiv.env and process are the globals.

function _initPaths() {
  var env = Kiv.env;
  var homeDir = env.HOME;
  var nodePath = env.NODE_PATH;
  var cwd;

  // POSIX path.resolve of (base, ...more): the segments right to left until one is absolute, the
  // working directory in front when none is, then "." and ".." folded and repeated "/" dropped.
  // node:path is not built yet; this is its algorithm for these arguments.
  function resolve(segments) {
    var joined = "";
    var absolute = false;
    for (var i = segments.length - 1; i >= -1 && !absolute; i--) {
      var segment = i >= 0 ? @toString(segments[i]) : (cwd === @undefined ? (cwd = @toString(process.cwd())) : cwd);
      if (!segment.length)
        continue;
      joined = segment + "/" + joined;
      absolute = segment[0] === "/";
    }
    var parts = [];
    var count = 0;
    var start = 0;
    for (var j = 0; j <= joined.length; j++) {
      if (j < joined.length && joined[j] !== "/")
        continue;
      var part = @stringSubstring.@call(joined, start, j);
      start = j + 1;
      if (part === "" || part === ".")
        continue;
      if (part === "..") {
        if (count)
          count--;
        continue;
      }
      @putByValDirect(parts, count++, part);
    }
    var result = "";
    for (var k = 0; k < count; k++)
      result += "/" + parts[k];
    return result || "/";
  }

  var prefixDir = resolve([process.execPath, "..", ".."]);
  var tail = [];
  var tailCount = 0;
  if (homeDir) {
    @putByValDirect(tail, tailCount++, resolve([homeDir, ".node_modules"]));
    @putByValDirect(tail, tailCount++, resolve([homeDir, ".node_libraries"]));
  }
  @putByValDirect(tail, tailCount++, resolve([prefixDir, "lib", "node"]));

  // NODE_PATH entries go first, in their order, unresolved; empty entries are dropped.
  var paths = [];
  var count = 0;
  if (nodePath) {
    var list = @toString(nodePath);
    var from = 0;
    for (var n = 0; n <= list.length; n++) {
      if (n < list.length && list[n] !== ":")
        continue;
      if (n > from)
        @putByValDirect(paths, count++, @stringSubstring.@call(list, from, n));
      from = n + 1;
    }
  }
  for (var t = 0; t < tailCount; t++)
    @putByValDirect(paths, count++, tail[t]);

  var nodeModule = @createInternalModuleById("node:module");
  nodeModule.globalPaths = paths;
}

// node:module's Module._preloadModules(requests): what --require loads, each required by a parent
// without a file whose search starts in the working directory (a loader such as ts-node calls it).
function _preloadModules(requests) {
  if (!@isArray(requests))
    return;
  var nodeModule = @createInternalModuleById("node:module");
  var parent = new nodeModule.Module("internal/preload", null);
  parent.filename = null;
  try {
    parent.paths = nodeModule._nodeModulePaths(process.cwd());
  } catch (error) {
    // A working directory that is gone leaves the global folders only.
    if (!error || error.code !== "ENOENT")
      throw error;
    parent.paths = [];
  }
  for (var i = 0; i < requests.length; i++)
    parent.require(requests[i]);
}
