# require() of a built-in module that is already loaded, beside everything that may answer a require
# before the built-in does: require.cache under the bare name, a replaced Module._resolveFilename or
# Module._load, a file of the same name in node_modules (the built-in wins; "test" has no bare
# built-in), paths, and this runtime's resolve plugins. Rows marked 1 are node's answers
# too (checked against node where it is here); rows marked 0 are this runtime's own: node ignores
# require's second argument, and after Module._resolveFilename is put back it still answers from its
# cache of earlier resolutions, where this runtime asks the built-in resolve again.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
project app node_modules/worker_threads/index.js 'module.exports = "file worker_threads";' \
  node_modules/test/index.js 'module.exports = "file test";' other.js 'module.exports = "redirected";'
cat > cases.js <<'JS'
const Module = require("module");
const show = (v) => (typeof v === "string" ? v : v && typeof v.Worker === "function" ? "builtin" : typeof v);
// Several calls each, so that a second require of the loaded module takes the same road.
const twice = (name) => { const first = require(name); return show(first) + (require(name) === first ? "" : " (changed)"); };
const cases = {
  plain: () => [twice("worker_threads"), require("worker_threads") === require("node:worker_threads")],
  cache: () => {
    twice("worker_threads");
    require.cache["worker_threads"] = { loaded: true, exports: "from cache" };
    const out = [twice("worker_threads"), twice("node:worker_threads")];
    delete require.cache["worker_threads"];
    return [...out, twice("worker_threads")];
  },
  resolve: () => {
    twice("worker_threads");
    const original = Module._resolveFilename;
    Module._resolveFilename = function (request) {
      return request === "worker_threads" ? require.resolve("./other.js") : original.apply(this, arguments);
    };
    return [twice("worker_threads"), twice("node:worker_threads"), twice("os") === "object"];
  },
  resolve_restored: () => {
    const original = Module._resolveFilename;
    Module._resolveFilename = function (request) {
      return request === "worker_threads" ? require.resolve("./other.js") : original.apply(this, arguments);
    };
    require("worker_threads");
    Module._resolveFilename = original;
    return [twice("worker_threads")];
  },
  load: () => {
    twice("worker_threads");
    const original = Module._load;
    const seen = [];
    Module._load = function (request) {
      seen.push(request);
      return request === "worker_threads" ? "loaded by hook" : original.apply(this, arguments);
    };
    const out = [twice("worker_threads"), twice("node:worker_threads")];
    Module._load = original;
    return [...out, twice("worker_threads"), seen.join(",")];
  },
  shadow: () => [twice("worker_threads"), twice("test"), typeof require("node:test")],
  paths: () => {
    twice("worker_threads");
    let error;
    try { require("worker_threads", { paths: 1 }); } catch (e) { error = e.code; }
    return [show(require("worker_threads", { paths: ["."] })), error];
  },
  unknown: () => { try { require("node:worker_thread"); } catch (e) { return [e.code]; } },
  plugin: () => {
    twice("worker_threads");
    const other = require.resolve("./other.js");
    Kiv.plugin({ setup(builder) { builder.onResolve({ filter: /^worker_threads$/ }, () => ({ path: other })); } });
    return [twice("worker_threads"), twice("node:worker_threads")];
  },
};
console.log(cases[process.argv[2]]().join(" "));
JS

# case | node too (1) or this runtime's own (0) | output
while IFS='|' read -r name as_node want; do
  check_kiv "$name" 0 "$want" "" run cases.js "$name"
  if [ "$as_node" = 1 ] && command -v node >/dev/null; then
    from_node=$(node cases.js "$name" 2>&1)
    [ "$from_node" = "$want" ] || { printf '%s: node now prints %s\n' "$name" "$from_node"; failures=$((failures + 1)); }
  fi
done <<'TABLE'
plain|1|builtin true
cache|1|from cache builtin builtin
resolve|1|redirected builtin true
resolve_restored|0|builtin
load|1|loaded by hook builtin builtin worker_threads,worker_threads,node:worker_threads,node:worker_threads
shadow|1|builtin file test function
paths|0|builtin ERR_INVALID_ARG_VALUE
unknown|1|ERR_UNKNOWN_BUILTIN_MODULE
plugin|0|redirected builtin
TABLE
exit $((failures > 0))
