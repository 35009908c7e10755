# --preserve-symlinks (or NODE_PRESERVE_SYMLINKS=1) keeps the path a module was reached by: a file
# and a link to it are two modules, for require and import alike; without it the link is the file.
# Each case is checked against node's output when node is here.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'globalThis.count = (globalThis.count ?? 0) + 1; module.exports = __filename;' > real.cjs
ln -s real.cjs link.cjs
echo 'const a = require("./real.cjs"), b = require("./link.cjs"); console.log(count, a.replace(__dirname, "."), b.replace(__dirname, "."));' > required.cjs
echo 'import "./real.cjs"; import "./link.cjs"; console.log(globalThis.count);' > imported.mjs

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
EOF_CASES

NODE_PRESERVE_SYMLINKS=1 check_kiv require_kept_by_env 0 "2 ./real.cjs ./link.cjs" "" required.cjs

exit $((failures > 0))
