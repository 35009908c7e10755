# Differential tables of the Node modules (differential/<module>.table.js): every row runs under
# node and under kiv and what each returned or threw, and the events it saw, must be the same,
# except the rows a table lists with a reason. Without node on the machine kiv is compared with
# node's stored output beside the table (<module>.node.jsonl); with node, that file must still be
# what node prints (refresh it with `node --no-warnings differential/run_table.js <table> > <stored
# file>` run from /).
# Each table's summary also names the module's exports (from @types/node) that no row calls yet.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
tables=$KIV_TEST_DIR/differential
have_node=0
command -v node >/dev/null && have_node=1
# The stored outputs are of one node release (node-version.txt); another release's output is
# compared with kiv as well, but is not held to the stored files.
same_node=0
[ $have_node -eq 1 ] && [ "$(node --version)" = "$(cat "$tables/node-version.txt")" ] && same_node=1
[ $have_node -eq 1 ] && [ $same_node -eq 0 ] && echo "node $(node --version) is not $(cat "$tables/node-version.txt"), that of the stored outputs: they are not checked"

# The exports of every table's module, read once from the declarations with TypeScript's checker.
modules=()
for table in "$tables"/*.table.js; do modules+=("$(basename "$table" .table.js)"); done
types=${KIV_NPM_FIXTURES_DIR:-}/node_modules
exports_list=""
if [ -d "$types/@types/node" ] && [ -d "$types/typescript" ]; then
  runner=$KIV
  [ $have_node -eq 1 ] && runner=node
  if "$runner" "$tables/exports.js" "$types/typescript" "$types/@types/node" "${modules[@]}" >exports.txt 2>exports.err; then
    exports_list=$work/exports.txt
  else
    echo "listing the exports failed:"; cat exports.err; failures=$((failures + 1))
  fi
else
  echo "coverage not counted: @types/node or typescript is not installed (run scripts/setup)"
fi

for table in "$tables"/*.table.js; do
  module=$(basename "$table" .table.js)
  stored=$tables/$module.node.jsonl
  # Rows that read the working directory see the same one in every run.
  (cd / && "$KIV" "$tables/run_table.js" "$table") >"$module.kiv.jsonl" 2>"$module.kiv.err"
  if [ $have_node -eq 1 ]; then
    (cd / && node --no-warnings "$tables/run_table.js" "$table") >"$module.node.jsonl" 2>"$module.node.err" || {
      echo "$module: the table failed under node:"; cat "$module.node.err"; failures=$((failures + 1)); }
    if [ $same_node -eq 1 ] && ! cmp -s "$module.node.jsonl" "$stored"; then
      echo "$module: $stored is not node's output any more (refresh it):"
      diff "$stored" "$module.node.jsonl" | head -n 20
      failures=$((failures + 1))
    fi
    expected=$module.node.jsonl
  else
    expected=$stored
  fi
  "$KIV" "$tables/compare.js" "$table" "$expected" "$module.kiv.jsonl" $exports_list || {
    failures=$((failures + 1)); [ -s "$module.kiv.err" ] && head -n 20 "$module.kiv.err"; }
done
exit $((failures > 0))
