# Kiv.jest(path): the test module object; in a test run the path must be an absolute file name
# (preloads and plain runs do not look at it).
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
export CI=false
banner=$("$KIV" test --pass-with-no-tests 2>/dev/null </dev/null | head -1)

project jest
cat > probe.js <<'EOF'
const show = (label, f) => { try { const m = f(); console.log(label, typeof m.test, typeof m.expect, m === Kiv.jest(__filename)); } catch (e) { console.log(label, e.constructor.name, e.message); } };
module.exports = show;
EOF
cat > plain.js <<'EOF'
const show = require("./probe.js");
for (const [label, value] of [["number", 1], ["none", undefined], ["relative", "a.test.js"], ["absolute", "/x.test.js"]]) show(label, () => Kiv.jest(value));
EOF
check_run plain 0 'number function function true
none function function true
relative function function true
absolute function function true' "" plain.js

cat > pre.js <<'EOF'
const show = require("./probe.js");
show("preload", () => Kiv.jest(5));
EOF
cat > args.test.js <<'EOF'
const show = require("./probe.js");
const rows = [["path", __filename], ["String object", new String("/a/b.test.js")], ["root", "/"],
  ["number", 42], ["none", undefined], ["null", null], ["object", {}], ["relative", "a.test.js"], ["dot", "./a.test.js"], ["empty", ""]];
for (const [label, value] of rows) show(label, () => Kiv.jest(value));
show("no argument", () => Kiv.jest());
test("runs", () => { expect(Kiv.jest(__filename).expect).toBe(expect); });
EOF
check_kiv test_run 0 "$banner"$'\n''preload function function true
path function function true
String object function function true
root function function true
number Error Kiv.jest() expects a string filename
none Error Kiv.jest() expects a string filename
null Error Kiv.jest() expects a string filename
object Error Kiv.jest() expects a string filename
relative Error Kiv.jest() expects an absolute file path, got '\''a.test.js'\''
dot Error Kiv.jest() expects an absolute file path, got '\''./a.test.js'\''
empty Error Kiv.jest() expects an absolute file path, got '\'''\''
no argument Error Kiv.jest() expects a string filename' "1 pass" test --preload ./pre.js ./args.test.js

exit $((failures > 0))
