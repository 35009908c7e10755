# The on-disk transpiler cache seen from `kiv run`: a large TypeScript file is stored after its first
# load and the second run takes the stored output without transpiling (shown by an entry edited on
# disk whose text the second run prints); small files, a disabled cache and other namespaces store
# nothing; a changed source, a damaged entry and an older format are not used.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset XDG_CACHE_HOME
fail() {
  printf '%s\n' "$*"
  failures=$((failures + 1))
}

# run <cache setting or "-" for unset> <entry>: prints stdout, stderr to last.err
run() {
  local setting=$1 entry=$2
  if [ "$setting" = "-" ]; then
    env -u KIV_RUNTIME_TRANSPILER_CACHE_PATH HOME="$work/home" "$KIV" run "$entry" 2>last.err </dev/null
  else
    KIV_RUNTIME_TRANSPILER_CACHE_PATH=$setting HOME="$work/home" "$KIV" run "$entry" 2>last.err </dev/null
  fi
}

# A TypeScript file of at least 4,096 bytes whose output names where its text came from.
big_ts() {
  local file=$1 marker=$2
  {
    echo "const where: string = \"$marker\";"
    echo "console.log(where);"
    for i in $(seq 1 120); do
      echo "export function helper$i(value: number): number { return value * $i + 1; }"
    done
    # Line 123.
    [ "${3:-}" = throw ] && echo "export function fails(): never { throw new Error(\"thrown\"); } fails();"
  } > "$file"
}

piles() { find "$1" -name '*.pile' 2>/dev/null | sort; }
count_piles() { piles "$1" | grep -c . ; }

# 1. Stored on the first run, used on the second without transpiling.
big_ts big.ts FROM_SOURCE
[ "$(wc -c < big.ts)" -ge 4096 ] || fail "fixture big.ts is under 4096 bytes"
out=$(run "$work/cache" big.ts)
[ "$out" = "FROM_SOURCE" ] || fail "first run printed '$out': $(cat last.err)"
[ "$(count_piles cache)" = 1 ] || fail "first run left $(count_piles cache) cache files"
pile=$(piles cache | head -1)
case "$(basename "$pile")" in
  [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f].pile) ;;
  *) fail "cache file name $(basename "$pile")" ;;
esac
size=$(stat -c %s "$pile")
entry_sum=$(md5sum < "$pile")
out=$(run "$work/cache" big.ts)
[ "$out" = "FROM_SOURCE" ] || fail "second run printed '$out'"
# The second run stores the engine's compiled code after the entry; the entry stays as it was, and
# the third run changes nothing.
[ "$(head -c "$size" "$pile" | md5sum)" = "$entry_sum" ] || fail "second run changed the stored entry"
[ "$(stat -c %s "$pile")" -gt "$size" ] || fail "second run stored no compiled code"
stamp=$(stat -c '%i %Y %s' "$pile")
out=$(run "$work/cache" big.ts)
[ "$out" = "FROM_SOURCE" ] || fail "third run printed '$out'"
[ "$(stat -c '%i %Y %s' "$pile")" = "$stamp" ] || fail "third run rewrote the cache file"

# Edit the stored output (its output hash zeroed, which readers do not compare): the next run prints
# the edited text, so it took the entry instead of transpiling the file.
offset=$(grep -abo FROM_SOURCE "$pile" | head -1 | cut -d: -f1)
printf 'FROM_CACHED' | dd of="$pile" bs=1 seek="$offset" conv=notrunc status=none
dd if=/dev/zero of="$pile" bs=1 seek=46 count=8 conv=notrunc status=none
out=$(run "$work/cache" big.ts)
[ "$out" = "FROM_CACHED" ] || fail "edited entry not used: '$out' $(cat last.err)"

# The stored mappings still place a thrown error at its authored line.
big_ts thrower.ts THROWER throw
for round in first second; do
  run "$work/cache" thrower.ts >/dev/null
  grep -q "thrower.ts:123" last.err || fail "$round run: the error does not point at thrower.ts:123: $(cat last.err)"
done

# A CommonJS file keeps its kind through the entry: the second run loads it from the cache as
# CommonJS again.
{
  echo "const name = require('./name.cjs');"
  for i in $(seq 1 120); do echo "exports.helper$i = function (value) { return value * $i + 1; };"; done
  echo "module.exports.kind = typeof module + ':' + name(__filename);"
  echo "console.log(module.exports.kind, module.exports.helper3(2));"
} > common.cjs
echo "module.exports = (file) => file.slice(file.lastIndexOf('/') + 1);" > name.cjs
for round in first second; do
  out=$(run "$work/cjs" common.cjs)
  [ "$out" = "object:common.cjs 7" ] || fail "CommonJS $round run printed '$out': $(cat last.err)"
done
[ "$(count_piles cjs)" = 1 ] || fail "CommonJS file: $(count_piles cjs) cache files"
[ "$(od -An -tu1 -j4 -N1 "$(piles cjs | head -1)" | tr -d ' ')" = 2 ] || fail "CommonJS entry is not marked CommonJS"

# 2. A damaged entry (a flipped output byte with its hash in place) and an older format are deleted
# and the file is transpiled afresh.
big_ts damaged.ts DAMAGED_SRC
run "$work/damage" damaged.ts >/dev/null
pile=$(piles damage | head -1)
offset=$(grep -abo DAMAGED_SRC "$pile" | head -1 | cut -d: -f1)
printf 'X' | dd of="$pile" bs=1 seek="$offset" conv=notrunc status=none
out=$(run "$work/damage" damaged.ts)
[ "$out" = "DAMAGED_SRC" ] || fail "damaged entry: printed '$out'"
grep -q DAMAGED_SRC "$pile" || fail "damaged entry was not replaced"
printf '\025' | dd of="$pile" bs=1 seek=0 conv=notrunc status=none
out=$(run "$work/damage" damaged.ts)
[ "$out" = "DAMAGED_SRC" ] || fail "version 21 entry: printed '$out'"
[ "$(od -An -tu1 -N1 "$pile" | tr -d ' ')" = 26 ] || fail "version 21 entry was not rewritten"

# 3. A changed source is another entry; the old text is not used.
big_ts stale.ts OLD_TEXT
run "$work/stale" stale.ts >/dev/null
big_ts stale.ts NEW_TEXT
out=$(run "$work/stale" stale.ts)
[ "$out" = "NEW_TEXT" ] || fail "changed source printed '$out'"
[ "$(count_piles stale)" = 2 ] || fail "changed source: $(count_piles stale) cache files"

# 4. Settings and sizes that store nothing.
printf 'const small: string = "small";\nconsole.log(small);\n' > small.ts
check_none() {
  local name=$1 setting=$2 entry=$3 want=$4 where=$5
  rm -rf "$work/home" "$work/none"
  out=$(run "$setting" "$entry")
  [ "$out" = "$want" ] || fail "$name: printed '$out' $(cat last.err)"
  [ "$(count_piles "$where")" = 0 ] || fail "$name: cache files were written under $where"
}
#          name               setting        entry     output        searched
check_none "small file"       "$work/none"   small.ts  small         "$work/none"
check_none "setting 0"        "0"            big.ts    FROM_SOURCE   "$work/home"
check_none "empty setting"    ""             big.ts    FROM_SOURCE   "$work/home"

# 5. Without the setting the cache lives under XDG_CACHE_HOME, else under HOME.
rm -rf "$work/home"
out=$(XDG_CACHE_HOME=$work/xdg env -u KIV_RUNTIME_TRANSPILER_CACHE_PATH HOME="$work/home" "$KIV" run big.ts 2>last.err </dev/null)
[ "$(count_piles xdg/kiv/@t@)" = 1 ] || fail "XDG_CACHE_HOME: no cache file in xdg/kiv/@t@ ($out)"
run - big.ts >/dev/null
[ "$(count_piles "home/Library/Caches/kiv/@t@")" = 1 ] || fail "HOME: no cache file in home/Library/Caches/kiv/@t@"
# "00" is a directory name, not a switch.
run 00 big.ts >/dev/null
[ "$(count_piles 00)" = 1 ] || fail "setting 00: no cache file in ./00"

# 6. A TypeScript file whose output is over 2 MiB (3 MB) is stored too, and its second run takes the
# entry (the edited output is what it prints).
{
  echo 'const where: string = "FROM_BIGGER";'
  echo 'console.log(where);'
  for i in $(seq 1 30000); do
    echo "export function large$i(value: number, other: string): number { return value * $i + other.length; }"
  done
} > large.ts
[ "$(wc -c < large.ts)" -gt 3000000 ] || fail "fixture large.ts is not over 3 MB"
out=$(run "$work/large" large.ts)
[ "$out" = "FROM_BIGGER" ] || fail "large file first run printed '$out': $(cat last.err)"
[ "$(count_piles large)" = 1 ] || fail "large file: $(count_piles large) cache files after the first run"
pile=$(piles large | head -1)
[ "$(stat -c %s "$pile")" -gt $((2 * 1024 * 1024)) ] || fail "large file: its entry holds no output over 2 MiB"
offset=$(grep -abo FROM_BIGGER "$pile" | head -1 | cut -d: -f1)
printf 'FROM_CACHED' | dd of="$pile" bs=1 seek="$offset" conv=notrunc status=none
dd if=/dev/zero of="$pile" bs=1 seek=46 count=8 conv=notrunc status=none
out=$(run "$work/large" large.ts)
[ "$out" = "FROM_CACHED" ] || fail "large file: second run did not take the entry: '$out' $(cat last.err)"

if [ "$failures" -ne 0 ]; then
  echo "$failures transpiler cache check(s) failed"
  exit 1
fi
echo "transpiler cache checks passed"
