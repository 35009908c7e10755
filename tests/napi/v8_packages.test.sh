# npm packages built from source against Node's V8 interface, which no one here wrote, give the
# same results under kiv as under node: better-sqlite3 (tables, statements, transactions, user
# functions, BigInts, blobs, errors, a file database), bcrypt on nan (hashes made and checked,
# synchronously and on the worker pool), re2 (matching, replacing, splitting, made from a RegExp,
# syntax errors, Buffers), node-expat (events, a malformed document, chunks) and fs-ext (locks,
# seeks, system call errors, the asynchronous forms). The packages are installed and built once per machine
# (v8_packages_build.sh, also run by scripts/setup).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
for tool in node npm g++; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed"; exit 1; }
done
packages=$("$KIV_TEST_DIR/v8_packages_build.sh") || { echo "FAIL: building the packages"; exit 1; }
export NODE_PATH="$packages/node_modules"

cat > sqlite.js <<'EOF2'
const Database = require("better-sqlite3");
const path = require("path");
const db = new Database(":memory:");
db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB)");
const insert = db.prepare("INSERT INTO t (name, score, data) VALUES (?, ?, ?)");
const many = db.transaction((rows) => { for (const row of rows) insert.run(...row); return rows.length; });
console.log(many([["a", 1.5, Buffer.from("x")], ["b", 2, null], ["c\u00e9\u{1F600}", -3, Buffer.alloc(0)]]));
console.log(JSON.stringify(db.prepare("SELECT * FROM t").all()));
console.log(JSON.stringify(insert.run("d", 4, null)), db.prepare("SELECT name FROM t WHERE id = ?").pluck().get(2));
console.log(JSON.stringify([...db.prepare("SELECT id, name FROM t ORDER BY id DESC").raw().iterate()]));
const named = db.prepare("SELECT @x + $y AS sum, :z AS z");
console.log(JSON.stringify(named.get({ x: 1, y: 2.5, z: "zed" })), JSON.stringify(named.columns().map((c) => c.name)));
db.function("twice", (x) => x * 2);
db.aggregate("joined", { start: "", step: (acc, name) => acc + name });
console.log(db.prepare("SELECT twice(21) AS v").get().v, db.prepare("SELECT joined(name) AS j FROM t").get().j);
const big = db.prepare("SELECT 9007199254740993 AS n").safeIntegers();
console.log(typeof big.get().n, String(big.get().n));
try { db.prepare("SELECT * FROM missing"); } catch (e) { console.log(e.name, e.code, e.message); }
try { db.exec("INSERT INTO t (id) VALUES (1)"); } catch (e) { console.log(e.name, e.code, e.message); }
try { many([["ok", 1, null], [{}, 1, null]]); } catch (e) { console.log(e.constructor.name, e.message); }
console.log(db.prepare("SELECT count(*) AS n FROM t").get().n, db.pragma("user_version", { simple: true }), db.inTransaction, db.open);
const file = path.join(process.cwd(), "file.db");
for (const name of [file, `${file}-wal`, `${file}-shm`]) require("fs").rmSync(name, { force: true });
const disk = new Database(file);
disk.pragma("journal_mode = WAL");
disk.exec("CREATE TABLE k (v TEXT)");
disk.prepare("INSERT INTO k VALUES (?)").run("kept");
disk.close();
const again = new Database(file, { readonly: true });
console.log(again.prepare("SELECT v FROM k").get().v, again.readonly, again.name === file);
again.close();
db.close();
console.log(db.open);
EOF2
expected=$(node sqlite.js 2>&1)
grep -qF '[{"id":1,"name":"a","score":1.5,"data":{"type":"Buffer","data":[120]}}' <<<"$expected" || { echo "FAIL: node prints otherwise:"; echo "$expected"; failures=$((failures + 1)); }
check_kiv better_sqlite3 0 "$expected" "" sqlite.js

cat > bcrypt.js <<'EOF2'
const bcrypt = require("bcrypt");
const salt = "$2b$10$abcdefghijklmnopqrstuu";
const hash = bcrypt.hashSync("secret", salt);
console.log(hash, bcrypt.compareSync("secret", hash), bcrypt.compareSync("wrong", hash), bcrypt.getRounds(hash));
const made = bcrypt.genSaltSync(4);
console.log(made.slice(0, 7), made.length, bcrypt.compareSync("x", bcrypt.hashSync("x", made)));
(async () => {
  console.log("async", await bcrypt.hash("secret", salt) === hash, await bcrypt.compare("secret", hash), await bcrypt.compare("nope", hash));
  const salted = await bcrypt.genSalt(5);
  console.log("salt", salted.slice(0, 7), salted.length);
  bcrypt.compare("secret", hash, (error, same) => console.log("callback", error, same));
})();
EOF2
expected=$(node bcrypt.js 2>&1)
grep -qxF 'async true true false' <<<"$expected" || { echo "FAIL: node prints otherwise:"; echo "$expected"; failures=$((failures + 1)); }
check_kiv bcrypt 0 "$expected" "" bcrypt.js
cat > re2.js <<'EOF2'
const RE2 = require("re2");
const re = new RE2("a(b+)", "g");
console.log(re.source, re.flags, re.global, String(re), RE2.prototype instanceof Object);
console.log(JSON.stringify("xabbyab".match(re)), JSON.stringify(re.exec("zabbb")), re.lastIndex);
console.log("xabbyab".replace(new RE2("a(b+)", "g"), "[$1]"), JSON.stringify("a1b22c".split(new RE2("\\d+"))));
const fromRegExp = new RE2(/h(é|ö)llo/iu);
console.log(fromRegExp.source, fromRegExp.flags, fromRegExp.test("HÖLLO"), JSON.stringify("say héllo".match(fromRegExp)));
const named = new RE2("(?P<year>\\d{4})-(?P<month>\\d{2})");
console.log(JSON.stringify(named.exec("on 2024-05").groups), new RE2("x", "y").sticky);
try { new RE2("(unclosed"); } catch (e) { console.log(e.constructor.name, e.message); }
try { new RE2("(?<=lookbehind)x"); } catch (e) { console.log(e.constructor.name, e.message); }
const buffer = Buffer.from("tëst tëst");
console.log(JSON.stringify(new RE2("ë", "g").exec(buffer)), new RE2("t").test(buffer));
console.log(JSON.stringify([..."a1b2c3".matchAll(new RE2("[a-z](\\d)", "g"))].map((m) => [m[0], m[1], m.index])));
console.log(JSON.stringify("aaa".replace(new RE2("a", "g"), (m, offset) => `${offset}`)));
EOF2
expected=$(node re2.js 2>&1)
grep -qxF 'h(é|ö)llo iu true ["héllo","é"]' <<<"$expected" || { echo "FAIL: node prints otherwise:"; echo "$expected"; failures=$((failures + 1)); }
check_kiv re2 0 "$expected" "" re2.js

cat > expat.js <<'EOF2'
const expat = require("node-expat");
const parser = new expat.Parser("UTF-8");
const events = [];
parser.on("startElement", (name, attrs) => events.push(`start ${name} ${JSON.stringify(attrs)}`));
parser.on("endElement", (name) => events.push(`end ${name}`));
parser.on("text", (text) => text.trim() && events.push(`text ${text}`));
parser.on("error", (error) => events.push(`error ${error}`));
console.log(parser.parse('<root a="1"><item id="x">héllo &amp; bye</item><empty/></root>'), events.join("; "));
events.length = 0;
const broken = new expat.Parser("UTF-8");
broken.on("error", (error) => events.push(`error ${error}`));
console.log(broken.parse("<a><b></a>"), events.join("; "), broken.getError());
const chunks = new expat.Parser();
let count = 0;
chunks.on("startElement", () => count++);
console.log(chunks.parse("<list><i/>", false), chunks.parse(Buffer.from("<i/></list>"), true), count);
EOF2
expected=$(node expat.js 2>&1)
grep -qxF 'true true 3' <<<"$expected" || { echo "FAIL: node prints otherwise:"; echo "$expected"; failures=$((failures + 1)); }
check_kiv node_expat 0 "$expected" "" expat.js

cat > fsext.js <<'EOF2'
const fs = require("fs");
const fsExt = require("fs-ext");
const file = require("path").join(process.cwd(), "locked.txt");
fs.writeFileSync(file, "0123456789");
const fd = fs.openSync(file, "r+");
fsExt.flockSync(fd, "ex");
console.log("locked", fsExt.seekSync(fd, 4, 0), fsExt.seekSync(fd, 2, 1), fsExt.seekSync(fd, -1, 2));
fsExt.flockSync(fd, "un");
try { fsExt.flockSync(12345, "ex"); } catch (e) { console.log(e.message, e.code, e.errno, e.syscall); }
try { fsExt.flockSync(fd, "sideways"); } catch (e) { console.log(e.constructor.name, e.message); }
fsExt.flock(fd, "sh", (error) => {
  console.log("async lock", error);
  fsExt.seek(fd, 3, 0, (error, position) => {
    console.log("async seek", error, position);
    fs.closeSync(fd);
  });
});
EOF2
expected=$(node fsext.js 2>&1)
grep -qxF 'EBADF, Bad file descriptor EBADF 9 Flock' <<<"$expected" || { echo "FAIL: node prints otherwise:"; echo "$expected"; failures=$((failures + 1)); }
check_kiv fs_ext 0 "$expected" "" fsext.js
exit $((failures > 0))
