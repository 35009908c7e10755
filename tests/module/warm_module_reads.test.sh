# How a run reads module files and cache entries: files of every size around the read buffer's
# 64 KB come in whole (cold, warm, warm with compiled code; CommonJS and ES), and the cache directory
# a thread holds open follows the directory on disk: one made by this run is used at once, and one
# removed and made again is found again.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset XDG_CACHE_HOME
fail() {
  printf '%s\n' "$*"
  failures=$((failures + 1))
}

# module <file> <size> <last line>: a file of exactly <size> bytes that ends with <last line>.
module() {
  local file=$1 size=$2 last=$3
  local pad=$((size - ${#last} - 6))
  if [ "$size" -eq 0 ]; then
    : > "$file"
    return
  fi
  { printf '/*'; head -c "$pad" /dev/zero | tr '\0' 'x'; printf '*/\n'; printf '%s\n' "$last"; } > "$file"
  [ "$(wc -c < "$file")" -eq "$size" ] || fail "fixture $file is $(wc -c < "$file") bytes, not $size"
}

# 1. Sizes around the read buffer: under it, exactly it, a byte over, well over.
sizes="0 100 5000 65535 65536 65537 150000"
mkdir -p sizes
cjs_main=sizes/main.cjs
esm_main=sizes/main.mjs
want=""
: > "$cjs_main"
: > "$esm_main"
for size in $sizes; do
  module "sizes/s$size.cjs" "$size" "exports.tail = 'tail-$size';"
  module "sizes/s$size.mjs" "$size" "export const tail = 'tail-$size';"
  echo "console.log(String(require('./s$size.cjs').tail));" >> "$cjs_main"
  echo "import * as s$size from './s$size.mjs'; console.log(String(s$size.tail));" >> "$esm_main"
  if [ "$size" -eq 0 ]; then want+="undefined"$'\n'; else want+="tail-$size"$'\n'; fi
done
want=${want%$'\n'}
for kind in cjs mjs; do
  for round in cold warm "warm with code"; do
    out=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/size-cache" "$KIV" run "sizes/main.$kind" 2>"$work/sizes.err" </dev/null)
    [ "$out" = "$want" ] || fail "$kind sizes, $round run printed: $out $(cat "$work/sizes.err")"
  done
done
piles=$(find size-cache -name '*.pile' | wc -l)
# Five of the seven sizes reach the cache's 4,096-byte minimum, in both kinds.
[ "$piles" -eq 10 ] || fail "the size runs left $piles cache files (want 10)"

# 2. A run whose cache directory does not exist yet: the directory its first store makes serves the
# next lookup (a hit on an entry without code stores the code after it at exit; a miss would store
# the entry again without).
big() {
  local file=$1 salt=$2
  {
    echo "exports.where = 'FROM_SOURCE';"
    for i in $(seq 1 90); do
      echo "exports.helper$i = function (value) { return value * $i + $salt; };"
    done
  } > "$file"
}
codes() { grep -l --null-data -F kivcode1 "$1"/*.pile 2>/dev/null | wc -l; }
mkdir -p live
big live/big.cjs 1
big live/big2.cjs 2
cat > live/twice.cjs <<'EOF'
// A path made at run time: no look-ahead loads it on another thread.
const file = __dirname + "/big" + ".cjs";
console.log(require(file).where);
delete require.cache[file];
console.log(require(file).where);
EOF
out=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/live-cache" "$KIV" run live/twice.cjs 2>"$work/twice.err" </dev/null)
[ "$out" = $'FROM_SOURCE\nFROM_SOURCE' ] || fail "loading twice printed '$out' $(cat "$work/twice.err")"
[ "$(codes live-cache)" -eq 1 ] || fail "the second load in the run that made the cache directory did not find the entry"

# 3. The directory removed and made again while a run holds it open: the run's next lookup finds the
# entry put there (edited on disk to show it was used: its output hash zeroed, which readers do not
# compare). The run waits while the directory is made again.
rm -rf live-cache
cat > live/both.cjs <<'EOF'
require("./big.cjs");
require("./big2.cjs");
EOF
KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/live-cache" "$KIV" run live/both.cjs >/dev/null 2>&1 </dev/null
big_pile=$(grep -l -F 'value * 90 + 1;' live-cache/*.pile)
[ -n "$big_pile" ] || fail "no entry of big.cjs"
cp "$big_pile" saved.pile
cat > live/remade.cjs <<'EOF'
console.log(require("./big2.cjs").where);
Kiv.sleepSync(4000);
console.log(require(__dirname + "/big" + ".cjs").where);
EOF
KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/live-cache" "$KIV" run live/remade.cjs >remade.out 2>"$work/remade.err" </dev/null &
runner=$!
if wait_for_lines remade.out 1; then
  rm -rf live-cache
  mkdir live-cache
  offset=$(grep -abo FROM_SOURCE saved.pile | head -1 | cut -d: -f1)
  printf 'FROM_CACHED' | dd of=saved.pile bs=1 seek="$offset" conv=notrunc status=none
  dd if=/dev/zero of=saved.pile bs=1 seek=46 count=8 conv=notrunc status=none
  cp saved.pile "live-cache/$(basename "$big_pile")"
fi
wait "$runner"
[ "$(cat remade.out)" = $'FROM_SOURCE\nFROM_CACHED' ] || fail "a cache directory made again during the run: printed '$(cat remade.out)' $(cat "$work/remade.err")"

[ "$failures" -eq 0 ] && echo "warm module read checks passed"
exit $((failures > 0))
