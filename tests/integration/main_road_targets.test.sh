# What `kiv <target>` and `kiv run <target>` run when the target is no file as written: the target
# resolved as an entry point from the current directory (extensions, a folder's index file, its
# package.json "main"), then "./" followed by it; names in node_modules are not entry points.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p app/src with_main/lib plain node_modules/pkg
echo 'console.log("app index", process.argv.slice(2).join())' > app/index.ts
echo 'console.log("main.ts", process.argv.slice(2).join())' > app/src/main.ts
echo '{ "main": "lib/start" }' > with_main/package.json
echo 'console.log("from main field")' > with_main/lib/start.ts
echo '{ "name": "pkg", "main": "lib.js" }' > node_modules/pkg/package.json
echo 'console.log("package")' > node_modules/pkg/lib.js
echo 'body { }' > plain/style.css

# name | exit code | stdout | text stderr must contain | arguments
while IFS='|' read -r name code want err args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  check_kiv "$name" "$code" "$want" "$err" $args
done <<'TABLE'
folder_index|0|app index x||./app x
folder_index_run|0|app index ||run ./app
bare_folder|0|app index ||app
extensionless|0|main.ts y||./app/src/main y
extensionless_bare|0|main.ts ||run app/src/main
main_field|0|from main field||./with_main
missing|1||Module not found "./app/nothing"|./app/nothing
package_name|1||Script not found "pkg"|pkg
TABLE

# "." in a folder runs that folder's entry.
cd app
check_kiv dot 0 "app index z" "" . z
cd "$work"

exit $((failures > 0))
