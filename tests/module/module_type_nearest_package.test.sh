# A ".js" or ".ts" file's module type comes from the nearest package.json above it, as in Node: a
# folder without one takes its parent's, a nearer package.json wins over a further one (named or
# not, with a "type" or without), and inside node_modules the search stops at the package's folder.
# Checked for the entry file, for imported files and for required files: each file prints whether
# a plain function sees `this` as undefined (strict: an ES module) or not (sloppy: CommonJS).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

probe='console.log(__NAME__, (function () { return this === undefined })() ? "strict" : "sloppy");'
# A file that mentions `require` (and nothing else of either kind): the folder's type decides it,
# and without a type the runtime's own rule makes it CommonJS.
require_probe='const kind = typeof require; console.log(__NAME__, (function () { return this === undefined })() ? "strict" : "sloppy");'

write() { # write <path> <template>: the template with __NAME__ as the quoted path
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "${2//__NAME__/\"$1\"}" > "$1"
}
manifest() { mkdir -p "$1" && printf '%s\n' "$2" > "$1/package.json"; }

manifest cjs '{ "type": "commonjs" }'
manifest cjs/a/b/esm '{ "name": "inner-esm", "type": "module" }'
manifest esm '{ "type": "module" }'
manifest esm/a/b/cjs '{ "type": "commonjs" }'
manifest esm/untyped '{}'
manifest app '{ "name": "app", "type": "module" }'
mkdir -p app/node_modules/dep

# path | template | expected
files=(
"cjs/u.js|$probe|sloppy"
"cjs/a/u.js|$probe|sloppy"
"cjs/a/b/u.js|$probe|sloppy"
"cjs/a/b/c/u.js|$probe|sloppy"
"cjs/a/b/c/t.ts|$probe|sloppy"
"cjs/a/b/esm/u.js|$probe|strict"
"cjs/a/b/esm/d/e/u.js|$probe|strict"
"esm/u.js|$probe|strict"
"esm/a/u.js|$probe|strict"
"esm/a/b/u.js|$probe|strict"
"esm/a/b/c/u.js|$probe|strict"
"esm/a/b/c/t.ts|$probe|strict"
"esm/a/req.js|$require_probe|strict"
"esm/a/b/cjs/u.js|$probe|sloppy"
"esm/a/b/cjs/d/e/u.js|$probe|sloppy"
"esm/untyped/r/req.js|$require_probe|sloppy"
"app/node_modules/dep/index.js|$require_probe|sloppy"
)

all_names=()
for row in "${files[@]}"; do
  IFS='|' read -r path template want <<<"$row"
  write "$path" "$template"
  all_names+=("$path $want")
  # As the entry file.
  check_run "entry ${path//\//_}" 0 "$path $want" "" "$path"
done
expected=$(printf '%s\n' "${all_names[@]}")

# The same files loaded by one module, in the same order (the dependency by its package name):
# the first argument is the loading statement, with %s for the quoted specifier.
loader_of_all() { # loader_of_all <statement> <file>
  for row in "${files[@]}"; do
    IFS='|' read -r path _ _ <<<"$row"
    case $path in
      app/node_modules/dep/*) printf "$1\n" '"dep"' ;;
      *) printf "$1\n" "\"../$path\"" ;;
    esac
  done > "$2"
}
loader_of_all 'import %s;' app/imports.mjs
check_run imported 0 "$expected" "" app/imports.mjs
loader_of_all 'require(%s);' app/requires.cjs
check_run required 0 "$expected" "" app/requires.cjs

# A package.json written after a first run is seen by the next one (no stale type).
manifest cjs/a/b/c '{ "type": "module" }'
check_run "entry after adding a package.json" 0 "cjs/a/b/c/u.js strict" "" cjs/a/b/c/u.js

# node's --experimental-default-type=module: a ".js" or extensionless file that no "type" covers (no
# package.json above it, or one without "type") is a module, as the entry and when imported; a
# "type", a ".cjs" file and the installed packages keep their CommonJS. The files mention `require`,
# so that without the option they are CommonJS.
write plain/u.js "$require_probe"
write plain/noext "$require_probe"
write plain/c.cjs "$require_probe"
default_type_rows=(
"plain/u.js|strict"
"plain/noext|strict"
"plain/c.cjs|sloppy"
"esm/untyped/r/req.js|strict"
"cjs/u.js|sloppy"
"app/node_modules/dep/index.js|sloppy"
)
default_type_expected=()
: > plain/imports.mjs
for row in "${default_type_rows[@]}"; do
  IFS='|' read -r path want <<<"$row"
  check_kiv "default type entry ${path//\//_}" 0 "$path $want" "" --experimental-default-type=module "$path"
  printf 'import "../%s";\n' "$path" >> plain/imports.mjs
  default_type_expected+=("$path $want")
done
check_kiv "default type imported" 0 "$(printf '%s\n' "${default_type_expected[@]}")" "" --experimental-default-type module plain/imports.mjs
check_kiv "default type not given" 0 "plain/u.js sloppy" "" plain/u.js

# A CommonJS name that an ES module does not have fails with node's words, and a ".js" file that is
# a module only through a package.json's "type" names that package.json; other missing names keep
# the engine's message. Checked against node when node is here.
printf 'module.exports = 1;\nexport {};\n' > esm/uses_module.js
printf 'await 0;\nexports.x = 1;\n' > esm/a/uses_exports_late.js
printf 'module.exports = 1;\nexport {};\n' > esm/untyped/uses_module.mjs
cat > names.mjs <<'EOF2'
const here = process.cwd();
for (const specifier of ['./esm/uses_module.js', './esm/a/uses_exports_late.js', './esm/untyped/uses_module.mjs',
                         'data:text/javascript,require;', 'data:text/javascript,exports={};', 'data:text/javascript,require_custom;']) {
  try { await import(specifier); console.log('loaded', specifier); } catch (e) {
    console.log(e.name, e.message.split(here).join('.').replace(/Can't find variable: (\w+)/, '$1 is not defined'));
  }
}
EOF2
names="ReferenceError module is not defined in ES module scope
This file is being treated as an ES module because it has a '.js' file extension and './esm/package.json' contains \"type\": \"module\". To treat it as a CommonJS script, rename it to use the '.cjs' file extension.
ReferenceError exports is not defined in ES module scope
This file is being treated as an ES module because it has a '.js' file extension and './esm/package.json' contains \"type\": \"module\". To treat it as a CommonJS script, rename it to use the '.cjs' file extension.
ReferenceError module is not defined in ES module scope
ReferenceError require is not defined in ES module scope, you can use import instead
ReferenceError exports is not defined in ES module scope
ReferenceError require_custom is not defined"
check_run "commonjs names in module scope" 0 "$names" "" names.mjs
if command -v node >/dev/null; then
  got=$(node names.mjs 2>&1)
  [ "$got" = "$names" ] || { printf 'commonjs names: node gives\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
