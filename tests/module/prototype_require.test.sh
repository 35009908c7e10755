# A module's require(id) is module.require(id), as in node: an assigned Module.prototype.require
# (require-in-the-middle and APM agents patch it) or a module's own module.require answers every
# require of the module, files it loads and createRequire's functions included, with the module as
# `this`, also when defined anew with Object.defineProperty; require.resolve does not go through it,
# and the built-in one put back (or the own one deleted) gives the loader's require again. Every row is node's answer too (checked against node
# where it is here).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
project hooks dep.js 'module.exports = "dep";' nested.js 'module.exports = require("inner");' \
  local.js 'module.exports = "main-local";' sub/local.js 'module.exports = "sub-local";' sub/n.js 'module.exports = require("./local");'
cat > cases.js <<'JS'
const Module = require("module");
const path = require("path");
const original = Module.prototype.require;
const cases = {
  prototype: () => {
    const seen = [];
    Module.prototype.require = function (id) {
      seen.push(id + ":" + arguments.length + ":" + (this === module));
      return id === "hooked" ? "answered" : original.apply(this, arguments);
    };
    const out = [require("hooked"), require("./dep"), typeof require("fs").readFileSync, require("node:os") === original.call(module, "os")];
    return [...out, seen.join(",")];
  },
  nested: () => {
    Module.prototype.require = function (id) {
      return id === "inner" ? "inner for " + path.basename(this.id) : original.apply(this, arguments);
    };
    return [require("./nested")];
  },
  restored: () => {
    Module.prototype.require = () => "hook";
    const during = require("./dep");
    Module.prototype.require = original;
    const d = Object.getOwnPropertyDescriptor(Module.prototype, "require");
    return [during, require("./dep"), Module.prototype.require === original, typeof d.value, d.writable, d.enumerable, d.configurable];
  },
  own: () => {
    module.require = function (id) { return "own " + id + " " + (this === module); };
    const out = [require("x"), require("fs")];
    delete module.require;
    return [...out, require("./dep")];
  },
  resolve_and_cache: () => {
    Module.prototype.require = () => "hook";
    return [require.resolve("./dep") === path.join(__dirname, "dep.js"), require.cache === Module._cache, require("./dep")];
  },
  create_require: () => {
    Module.prototype.require = function (id) { return "created " + id + " " + (this.id === path.join(__dirname, "x.js")); };
    return [Module.createRequire(path.join(__dirname, "x.js"))("y")];
  },
  defined: () => {
    const define = (value) => Object.defineProperty(Module.prototype, "require", { value, writable: true, enumerable: true, configurable: true });
    define(function (id) { return id === "x" ? "defined" : original.apply(this, arguments); });
    const out = [require("x"), require("./dep")];
    define(original);
    out.push(require("./dep"));
    Module.prototype.require = (id) => "assigned " + id;
    out.push(require("y"));
    delete Module.prototype.require;
    try { require("fs"); } catch (e) { out.push(e.name); }
    return out;
  },
  // The original kept from module.require instead of the prototype (node's is the loader there).
  wrap_from_module: () => {
    const orig = module.require;
    Module.prototype.require = function (id) { return id === "inner" || id === "hooked" ? "answered " + id : orig.apply(this, arguments); };
    return [require("hooked"), require("./dep"), typeof require("fs").readFileSync, require("./nested")];
  },
  // That original answers for the module it is called on: sub/n's ./local is sub/local.js.
  wrap_other_module: () => {
    const orig = module.require;
    const seen = [];
    Module.prototype.require = function (id) { seen.push(id); return orig.apply(this, arguments); };
    return [require("./sub/n"), seen.join(",")];
  },
  // A hook that answers through the hooking module's own require: that require goes through it too.
  hook_requires: () => {
    const seen = [];
    Module.prototype.require = function (id) { seen.push(id); return id === "virtual" ? require("./local") : original.apply(this, arguments); };
    return [require("virtual"), seen.join(",")];
  },
  wrap_own: () => {
    const orig = module.require;
    module.require = function (id) { return id === "hooked" ? "own answered" : orig.apply(this, arguments); };
    return [require("hooked"), require("./dep")];
  },
  not_callable: () => {
    Module.prototype.require = 5;
    try { require("fs"); } catch (e) { return [e.name, e.message]; }
  },
};
console.log(cases[process.argv[2]]().join(" "));
JS

# case | output
while IFS='|' read -r name want; do
  check_kiv "$name" 0 "$want" "" run cases.js "$name"
  if command -v node >/dev/null; then
    from_node=$(node cases.js "$name" 2>&1)
    [ "$from_node" = "$want" ] || { printf '%s: node now prints %s\n' "$name" "$from_node"; failures=$((failures + 1)); }
  fi
done <<'TABLE'
prototype|answered dep function true hooked:1:true,./dep:1:true,fs:1:true,node:os:1:true
nested|inner for nested.js
restored|hook dep true function true true true
own|own x true own fs true dep
resolve_and_cache|true true hook
create_require|created y true
defined|defined dep dep assigned y TypeError
not_callable|TypeError mod.require is not a function
wrap_from_module|answered hooked dep function answered inner
wrap_own|own answered dep
wrap_other_module|sub-local ./sub/n,./local
hook_requires|main-local virtual,./local
TABLE
exit $((failures > 0))
