# A Node-API addon that also links against the V8 interface hands its napi_values to V8 functions
# and takes Locals back as napi_values, as node allows (prebuilt string extractors build arrays
# this way): arguments and made values into v8::Array::New, the V8 inline type checks on a
# napi_value, an object made by V8 escaped from an escapable scope, a loop of scopes, a call with a
# V8 argument, values kept across a collection, a reference to a V8 value; and a plain Node-API
# addon loaded beside it keeps its own napi_values (an escaped one). One script runs under kiv and
# under node and both print the same lines.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
headers=/usr/include/node
if [ ! -f "$headers/v8.h" ] || ! command -v node >/dev/null; then
  echo "node and its headers (/usr/include/node, from the nodejs package) are needed"
  exit 1
fi
g++ -shared -fPIC -O1 -std=c++17 -Wall -Werror -I"$headers" -o mixed_addon.node "$KIV_TEST_DIR/fixtures/mixed_addon.cc" \
  || { echo "FAIL: compiling mixed_addon.node"; exit 1; }
cc -shared -fPIC -O1 -Wall -Werror -I"$headers" -o addon.node "$KIV_TEST_DIR/fixtures/addon.c" -lpthread \
  || { echo "FAIL: compiling addon.node"; exit 1; }
cat > main.js <<'EOF2'
const addon = require("./mixed_addon.node");
console.log(JSON.stringify(addon.pack(1, "two", { three: 3 }, null)));
for (const value of [undefined, null, "héllo", 7, -0.25, 2 ** 40, [1], () => 1, {}]) console.log(addon.kind(value));
console.log(JSON.stringify(addon.escaped()), addon.churn(), addon.call((text) => `${text}!`));
const kept = addon.survive(() => { for (let i = 0; i < 20; i++) new Array(10000).fill({}); gc(); });
console.log(kept.length, kept[0], kept[49]);
addon.save();
gc();
console.log(JSON.stringify(addon.load()));
const plain = require("./addon.node");
console.log(JSON.stringify(plain.scopes()), JSON.stringify(addon.escaped()));
EOF2
expected=$(node --expose-gc main.js 2>&1)
grep -qxF '[1,"two",{"three":3},null,"made",2.5]' <<<"$expected" || { echo "FAIL: node prints otherwise:"; echo "$expected"; failures=$((failures + 1)); }
check_kiv mixed_addon 0 "$expected" "" --expose-gc main.js
exit $((failures > 0))
