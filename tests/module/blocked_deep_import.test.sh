# A deep import that a package's "exports" map does not list is refused with node's
# ERR_PACKAGE_PATH_NOT_EXPORTED, whether the file exists or not (an import names its importer,
# require does not); a listed subpath loads.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p node_modules/pkg/lib
cat > node_modules/pkg/package.json <<'EOF2'
{ "name": "pkg", "exports": { ".": "./index.js", "./listed": "./lib/listed.js" } }
EOF2
echo 'module.exports = "main";' > node_modules/pkg/index.js
echo 'module.exports = "listed";' > node_modules/pkg/lib/listed.js
echo 'module.exports = "deep";' > node_modules/pkg/lib/deep.js

# name | entry file | contents | expected output
cases=(
"import_blocked|a.mjs|import('pkg/lib/deep.js').catch((e) => console.log(e.code, e.message));|ERR_PACKAGE_PATH_NOT_EXPORTED Package subpath './lib/deep.js' is not defined by \"exports\" in $work/node_modules/pkg/package.json imported from $work/a.mjs"
"require_blocked|b.cjs|try { require('pkg/lib/deep.js'); } catch (e) { console.log(e.code, e.message); }|ERR_PACKAGE_PATH_NOT_EXPORTED Package subpath './lib/deep.js' is not defined by \"exports\" in $work/node_modules/pkg/package.json"
"require_resolve_blocked|c.cjs|try { require.resolve('pkg/lib/deep.js'); } catch (e) { console.log(e.code); }|ERR_PACKAGE_PATH_NOT_EXPORTED"
"listed|d.mjs|import main from 'pkg'; import listed from 'pkg/listed'; console.log(main, listed);|main listed"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name file contents want <<<"$row"
  printf '%s\n' "$contents" > "$file"
  check_run "$name" 0 "$want" "" "$file"
done

# Uncaught: the message points at the import as written, exit code 1.
echo 'import deep from "pkg/lib/deep.js";' > e.mjs
check_run static_import_blocked 1 "" "error: Package subpath './lib/deep.js' is not defined by \"exports\" in $work/node_modules/pkg/package.json imported from $work/e.mjs" e.mjs
grep -qF "e.mjs:1:19" static_import_blocked.err || { echo "static_import_blocked: no location"; cat static_import_blocked.err; failures=$((failures + 1)); }

exit $((failures > 0))
