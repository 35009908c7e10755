# A CommonJS module that require() finds in the transpiler cache with compiled code is read through
# one mapping of its cache file, and its text is the mapped bytes. Every row damages or changes a warm
# entry (or its source) in one way; the next runs must print what a run without the cache prints,
# with the function texts and error lines of the module's own text.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset XDG_CACHE_HOME
cache=$work/cache
export KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache
# require() reads the module itself (the look-ahead of a small entry would read it on the worker pool,
# which keeps its text).
export KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER=1

fail() {
  printf '%s\n' "$*"
  failures=$((failures + 1))
}

# module <file> <value> <text>: a module over 4,096 bytes exporting a value, a string literal, the text
# of one of its functions and the line of an error it makes.
module() {
  {
    echo "function where() { return new Error('here').stack.split('\\n')[1].replace(/^.*\\//, '').replace(/\\)\$/, ''); }"
    echo "function shown(a, b) { return a + b; }"
    for i in $(seq 1 60); do
      echo "function helper$i(value) { let total = value * $i; for (let k = 0; k < 3; k++) total = (total * 31 + k) % 1000003; return total; }"
    done
    echo "module.exports = { value: $2 + helper5(1) % 1, text: '$3', shown: shown.toString(), where: where() };"
  } > "$1"
}

# The module is loaded again after the first load was dropped and collected (its mapping goes with it).
cat > entry.cjs <<'EOF'
const { fullGC } = require('kiv:jsc');
let m = require('./big.cjs');
console.log(m.value, m.text, m.shown, m.where);
const { value, shown } = m;
delete require.cache[require.resolve('./big.cjs')];
m = null;
fullGC();
const again = require('./big.cjs');
fullGC();
console.log(again.value === value, again.shown === shown, again.where);
EOF

codes() { [ -d "$cache" ] && grep -l --null-data -F kivcode1 "$cache"/*.pile 2>/dev/null | tr -d '\0'; }
count_codes() { codes | grep -c . ; }

# Runs until the entry of big.cjs carries code, then twice with it.
warm() {
  local name=$1 want=$2
  for try in 1 2 3 4 5 6; do
    check_run "$name run $try" 0 "$want" "" entry.cjs
    [ "$(count_codes)" -ge 1 ] && break
  done
  [ "$(count_codes)" -ge 1 ] || fail "$name: no entry with code"
  check_run "$name with code" 0 "$want" "" entry.cjs
  check_run "$name with code again" 0 "$want" "" entry.cjs
}

# Offset in the entry of the first place of a text in the stored output (the function text printed).
text_at() { grep -abo -F "$1" "$(codes)" | head -1 | cut -d: -f1; }

# row: name | value | text | what is done to the warm entry (or its source) before the next runs
rows=(
  "plain|1|ascii|true"
  "output byte flipped|2|ascii|printf 'Z' | dd of=\"\$(codes)\" bs=1 seek=\$(text_at 'return a + b') conv=notrunc status=none"
  "header byte flipped|3|ascii|printf '\\377' | dd of=\"\$(codes)\" bs=1 seek=50 conv=notrunc status=none"
  "code cut|4|ascii|truncate -s -1 \"\$(codes)\""
  "entry cut|5|ascii|head -c 3000 \"\$(codes)\" > part && mv part \"\$(codes)\""
  "source changed, same length|6|ascii|sed -i 's/: 6 +/: 7 +/' big.cjs"
  "non-ASCII text|8|café ✓ 😀|true"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name value text action <<< "$row"
  rm -rf "$cache"
  module big.cjs "$value" "$text"
  [ "$(wc -c < big.cjs)" -ge 4096 ] || fail "$name: fixture under 4096 bytes"
  want=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$KIV" run entry.cjs 2>/dev/null </dev/null)
  case "$want" in
    "$value $text function shown(a, b) {"*"big.cjs:1:27"$'\n'"true true big.cjs:1:27") ;;
    *) fail "$name: a run without the cache printed: $want" ;;
  esac
  warm "$name" "$want"
  eval "$action"
  # A changed source prints its new value.
  if [ "$name" = "source changed, same length" ]; then
    want=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$KIV" run entry.cjs 2>/dev/null </dev/null)
    case "$want" in "7 "*) ;; *) fail "$name: the changed source printed $want" ;; esac
  fi
  check_run "$name after" 0 "$want" "" entry.cjs
  # A damaged entry is not kept: the run deleted it and stored the text again.
  [ -z "$(grep -l -F 'Zeturn' "$cache"/*.pile 2>/dev/null)" ] || fail "$name: the damaged entry was kept"
  warm "$name then" "$want"
done
exit $((failures > 0))
