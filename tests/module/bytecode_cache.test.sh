# Compiled code kept in the transpiler cache: the entry of a large CommonJS, ES and TypeScript module
# gets the engine's code once a run finds its text in the cache (not on its first load), and runs that
# use it print the same output, the same function texts and the same authored error locations; damaged
# code is ignored (and stored again by the next run); small files, outputs over 2 MiB and a disabled
# cache store none. The expected output is that of a run without the cache.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset XDG_CACHE_HOME
cache=$work/cache
export KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache

fail() {
  printf '%s\n' "$*"
  failures=$((failures + 1))
}

# big <file> <kind: cjs|esm|ts> <helpers>: a module over 4,096 bytes with closures, a class, a
# generator, an async function, a function whose text is printed, an error's stack line, and a
# function that throws on line 7 (the helper count keeps the printed texts of the kinds apart).
big() {
  local file=$1 kind=$2 helpers=$3 t=""
  [ "$kind" = ts ] && t=": number"
  {
    echo "function pad(value$t) { return String(value).padStart(4, '0'); }"
    echo "function later() { return new Error('from line 2'); }"
    echo "function where() { try { throw later(); } catch (e) { return e.stack.split('\\n')[1].replace(/^.*\\//, '').replace(/\\)\$/, ''); } }"
    echo "class Counter { #n = 0; next() { return ++this.#n; } }"
    echo "function* steps() { yield 1; yield 2; }"
    echo "async function wait() { await null; return 'waited'; }"
    echo "function fails() { throw new Error('thrown on line 7'); }"
    for i in $(seq 1 "$helpers"); do
      echo "function helper$i(value$t) { let total = value * $i; for (let k = 0; k < 3; k++) total = (total * 31 + k) % 1000003; return total; }"
    done
    echo "const c = new Counter(); c.next();"
    echo "const text = [pad(helper7(3)), c.next(), [...steps()].join('+'), where(), helper3.toString().length].join(' ');"
    if [ "$kind" = cjs ]; then
      echo "module.exports = { text, wait, fails };"
    else
      echo "export { text, wait, fails };"
    fi
  } > "$file"
}

mkdir cjs esm ts
big cjs/big.cjs cjs 60
big esm/big.mjs esm 61
big ts/big.ts ts 62
echo "const m = require('./big.cjs'); m.wait().then(w => console.log(m.text, w));" > cjs/entry.cjs
echo "import { text, wait } from './big.mjs'; console.log(text, await wait());" > esm/entry.mjs
echo "import { text, wait } from './big.ts'; console.log(text, await wait());" > ts/entry.ts
echo "require('./big.cjs').fails();" > cjs/throws.cjs
echo "import { fails } from './big.mjs'; fails();" > esm/throws.mjs
echo "import { fails } from './big.ts'; fails();" > ts/throws.ts
for f in cjs/big.cjs esm/big.mjs ts/big.ts; do
  [ "$(wc -c < "$f")" -ge 4096 ] || fail "fixture $f is under 4096 bytes"
done

# Entries that carry compiled code (its descriptor begins with this marker).
codes() { [ -d "$cache" ] && grep -l --null-data -F kivcode1 "$cache"/*.pile 2>/dev/null | tr -d '\0' | sort; }
count_codes() { codes | grep -c . ; }

# name entry thrower
for row in "cjs cjs/entry.cjs cjs/throws.cjs" "esm esm/entry.mjs esm/throws.mjs" "ts ts/entry.ts ts/throws.ts"; do
  set -- $row
  expect=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$KIV" run "$2" 2>&1 </dev/null)
  case "$expect" in *" waited") ;; *) fail "$1 without the cache printed: $expect" ;; esac
  eval "want_$1=\$expect"
  thrown=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$KIV" run "$3" 2>&1 </dev/null | grep "at fails")
  case "$thrown" in *":7:"*) ;; *) fail "$1 without the cache threw at: $thrown" ;; esac
  before=$(count_codes)
  check_run "$1 first run" 0 "$expect" "" "$2"
  [ "$(count_codes)" = "$before" ] || fail "$1: the first load compiled code"
  # The next run compiles it on the worker pool (a run that ends first leaves it to the next one).
  for try in 1 2 3 4 5; do
    [ "$(count_codes)" -gt "$before" ] && break
    check_run "$1 run $try without code" 0 "$expect" "" "$2"
  done
  [ "$(count_codes)" = $((before + 1)) ] || fail "$1: $(count_codes) code files after the runs (before: $before)"
  check_run "$1 with code" 0 "$expect" "" "$2"
  check_run "$1 with code again" 0 "$expect" "" "$2"
  check_run "$1 throws with code" 1 "" "$thrown" "$3"
done

# Damaged code is ignored: the text is parsed as without it, and the entry gets its code again.
for file in $(codes); do
  truncate -s -1 "$file"
done
[ "$(count_codes)" = 3 ] || fail "$(count_codes) entries with code after truncation (the marker stays)"
check_run "cjs cut code" 0 "$want_cjs" "" cjs/entry.cjs
check_run "esm cut code" 0 "$want_esm" "" esm/entry.mjs
for file in $(codes); do
  size=$(stat -c %s "$file")
  printf 'Z' | dd of="$file" bs=1 seek=$((size - 300)) conv=notrunc status=none
done
check_run "ts flipped code" 0 "$want_ts" "" ts/entry.ts
check_run "ts flipped code again" 0 "$want_ts" "" ts/entry.ts
# A file cut inside its entry is no entry: deleted and transpiled again.
for file in $(codes); do
  head -c 100 "$file" > "$file.part" && mv "$file.part" "$file"
done
check_run "cjs cut entry" 0 "$want_cjs" "" cjs/entry.cjs
check_run "esm cut entry" 0 "$want_esm" "" esm/entry.mjs

# Small modules and a disabled cache store no code.
rm -rf "$cache"
echo "module.exports = 1;" > small.cjs
echo "console.log(require('./small.cjs'));" > small_entry.cjs
check_run "small module" 0 "1" "" small_entry.cjs
check_run "small module again" 0 "1" "" small_entry.cjs
[ "$(count_codes)" = 0 ] || fail "a small module left $(count_codes) code files"
KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 check_run "cache off" 0 "$want_cjs" "" cjs/entry.cjs
KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 check_run "cache off again" 0 "$want_cjs" "" cjs/entry.cjs
[ "$(count_codes)" = 0 ] || fail "a disabled cache left $(count_codes) code files"
# An output over 2 MiB keeps its entry without code: its code takes longer to make than a short run
# waits for it at exit, so every cached run made it again, never wrote it, and ended slower than a
# run without the cache.
awk 'BEGIN { for (i = 0; i < 36000; i++) printf "function h%d(v) { let t = v * %d; return (t * 31 + 7) %% 1000003; }\n", i, i; print "console.log(h5(2));" }' > huge.js
[ "$(wc -c < huge.js)" -gt $((2 * 1024 * 1024)) ] || fail "huge.js is not over 2 MiB"
for run in 1 2 3; do
  check_run "huge module run $run" 0 "317" "" huge.js
done
[ "$(ls "$cache"/*.pile 2>/dev/null | wc -l)" = 1 ] || fail "huge module: no cache entry"
[ "$(count_codes)" = 0 ] || fail "huge module: its entry got code"
[ -z "$(find "$work" -name '.*.pile')" ] || fail "temporary files left: $(find "$work" -name '.*.pile')"
[ -z "$(find "$work" -name '*.jsc')" ] || fail "separate code files: $(find "$work" -name '*.jsc')"

exit $((failures > 0))
