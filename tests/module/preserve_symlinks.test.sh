# --preserve-symlinks (or NODE_PRESERVE_SYMLINKS=1) keeps the path a module was reached by: a file
# and a link to it are two modules, for require and import alike; without it the link is the file.
# --preserve-symlinks-main (or NODE_PRESERVE_SYMLINKS_MAIN=1) does so for the entry named on the
# command line: its imports resolve beside the link, and it is still the main module.
# Each case is checked against node's output when node is here.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'globalThis.count = (globalThis.count ?? 0) + 1; module.exports = __filename;' > real.cjs
ln -s real.cjs link.cjs
echo 'const a = require("./real.cjs"), b = require("./link.cjs"); console.log(count, a.replace(__dirname, "."), b.replace(__dirname, "."));' > required.cjs
echo 'import "./real.cjs"; import "./link.cjs"; console.log(globalThis.count);' > imported.mjs
mkdir nested
echo 'module.exports = "beside the link";' > beside.cjs
echo 'module.exports = "beside the file";' > nested/beside.cjs
echo 'console.log(require("./beside.cjs"), require.main === module, require("path").relative(process.cwd(), __filename));' > nested/entry.cjs
echo 'import beside from "./beside.cjs"; console.log(beside, import.meta.url.slice(-9));' > nested/entry.mjs
ln -s nested/entry.cjs entry_link.cjs
ln -s nested/entry.mjs entry_link.mjs

# name | arguments | expected output
while IFS='|' read -r name arguments want; do
  # shellcheck disable=SC2086
  check_kiv "$name" 0 "$want" "" $arguments
  if command -v node >/dev/null; then
    # shellcheck disable=SC2086
    got=$(node $arguments 2>&1)
    [ "$got" = "$want" ] || { echo "$name: node gives $got"; failures=$((failures + 1)); }
  fi
done <<'EOF_CASES'
require_kept|--preserve-symlinks required.cjs|2 ./real.cjs ./link.cjs
require_resolved|required.cjs|1 ./real.cjs ./real.cjs
import_kept|--preserve-symlinks imported.mjs|2
import_resolved|imported.mjs|1
main_resolved|entry_link.cjs|beside the file true nested/entry.cjs
main_kept|--preserve-symlinks-main entry_link.cjs|beside the link true entry_link.cjs
main_kept_both|--preserve-symlinks --preserve-symlinks-main entry_link.cjs|beside the link true entry_link.cjs
main_kept_path|--preserve-symlinks-main ./entry_link.cjs|beside the link true entry_link.cjs
main_resolved_esm|entry_link.mjs|beside the file entry.mjs
main_kept_esm|--preserve-symlinks-main entry_link.mjs|beside the link _link.mjs
EOF_CASES

NODE_PRESERVE_SYMLINKS=1 check_kiv require_kept_by_env 0 "2 ./real.cjs ./link.cjs" "" required.cjs
NODE_PRESERVE_SYMLINKS_MAIN=1 check_kiv main_kept_by_env 0 "beside the link true entry_link.cjs" "" entry_link.cjs

exit $((failures > 0))
