# Imports whose attributes choose the loader: `with { type: "sqlite" }` opens the database file at
# run time, `embed: "true"` carries a copy in the bundle (a compiled program reads it from its
# payload), targets other than kiv refuse both, and one file imported under two loaders is two
# modules.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
python3 -c "
import sqlite3
c = sqlite3.connect('data.db'); c.execute('create table t(a)'); c.execute('insert into t values (42)'); c.commit()"
cat > db.ts <<'JS'
import opened from "./data.db" with { type: "sqlite" };
import carried from "./data.db" with { type: "sqlite", embed: "true" };
const read = (db) => { try { return db.query("select a from t").get().a; } catch (e) { return e.message; } };
console.log("embedded", read(carried));
console.log("opened", read(opened));
JS
cat > embed.ts <<'JS'
import carried from "./data.db" with { type: "sqlite", embed: "true" };
console.log("embedded", carried.query("select a from t").get().a);
JS
echo '{ "n": 7 }' > value.json
cat > twice.ts <<'JS'
import parsed from "./value.json";
import text from "./value.json" with { type: "text" };
console.log(parsed.n, JSON.stringify(text));
JS

"$KIV" build db.ts --target=kiv --outdir=out >build.log 2>&1 || { cat build.log; fail "the kiv build"; }
[ "$(ls out | grep -c '^data-.*\.db$')" = 1 ] || fail "the embedded database is an output of its own: $(ls out)"
[ "$(cd out && "$KIV" db.js)" = $'embedded 42\nopened 42' ] || fail "both imports read the database: $(cd out && "$KIV" db.js 2>&1)"

"$KIV" build --compile embed.ts --outfile app >compile.log 2>&1 || { cat compile.log; fail "the compile"; }
"$KIV" build --compile db.ts --outfile both >compile.log 2>&1 || { cat compile.log; fail "the compile"; }
mkdir run && cp app both run/ && mv data.db data.away
[ "$(cd run && ./app 2>&1)" = "embedded 42" ] || fail "the compiled program reads its embedded database: $(cd run && ./app 2>&1)"
out=$(cd run && ./both 2>&1)
echo "$out" | grep -q "Cannot find module '$work/data.db'" || fail "the database opened by path is looked for where it was: $out"
mv data.away data.db
[ "$(cd run && ./both 2>&1)" = $'embedded 42\nopened 42' ] || fail "with the file back both read it: $(cd run && ./both 2>&1)"

for target in browser node; do
  err=$("$KIV" build db.ts --target=$target --outdir=out-$target 2>&1)
  status=$?
  [ "$status" = 1 ] && echo "$err" | grep -q 'To use the "sqlite" loader, set target to "kiv"' || fail "target $target refuses sqlite imports ($status): $err"
done

"$KIV" build twice.ts --target=kiv --outfile=twice.js >twice.log 2>&1 || { cat twice.log; fail "the two-loader build"; }
[ "$("$KIV" twice.js)" = '7 "{ \"n\": 7 }\n"' ] || fail "one file under two loaders: $("$KIV" twice.js 2>&1)"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
