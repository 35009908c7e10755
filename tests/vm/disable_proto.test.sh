# Node's --disable-proto, which changes Object.prototype of every global (the main thread's, a
# worker's, a vm context's), and --use-largepages's check. One probe script; its output under each
# mode is node 20's, and bad values end with node's texts and exit codes.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > probe.cjs <<'JS'
const say = (t) => process.stdout.write(t + "\n");
const vm = require("vm");
const { Worker, isMainThread } = require("worker_threads");
const tryIt = (f) => { try { return String(f()); } catch (e) { return e.name + (e.code ? " " + e.code : "") + ": " + e.message; } };
const where = isMainThread ? "main" : "worker";
say(where + " eval " + tryIt(() => eval("1 + 1")));
say(where + " Function " + tryIt(() => new Function("return 2")()));
say(where + " own __proto__ " + Object.hasOwn(Object.prototype, "__proto__"));
say(where + " read " + tryIt(() => ({}).__proto__ === Object.prototype));
if (isMainThread) {
  say("context eval " + vm.runInNewContext('try { String(eval("3")) } catch (e) { e.name }'));
  say("context read " + vm.runInNewContext('try { String(({}).__proto__ === Object.prototype) } catch (e) { e.name + " " + e.code }'));
  say("getPrototypeOf " + (Object.getPrototypeOf({}) === Object.prototype));
  new Worker(__filename);
}
JS

check_kiv plain 0 "main eval 2
main Function 2
main own __proto__ true
main read true
context eval 3
context read true
getPrototypeOf true
worker eval 2
worker Function 2
worker own __proto__ true
worker read true" "" probe.cjs
check_kiv disable_proto_delete 0 "main eval 2
main Function 2
main own __proto__ false
main read false
context eval 3
context read false
getPrototypeOf true
worker eval 2
worker Function 2
worker own __proto__ false
worker read false" "" --disable-proto=delete probe.cjs
check_kiv disable_proto_throw 0 "main eval 2
main Function 2
main own __proto__ true
main read Error ERR_PROTO_ACCESS: Accessing Object.prototype.__proto__ has been disallowed with --disable-proto=throw
context eval 3
context read Error ERR_PROTO_ACCESS
getPrototypeOf true
worker eval 2
worker Function 2
worker own __proto__ true
worker read Error ERR_PROTO_ACCESS: Accessing Object.prototype.__proto__ has been disallowed with --disable-proto=throw" "" --disable-proto=throw probe.cjs

# case: name, exit code, text on standard error, options
while IFS='|' read -r name code err options; do
  # shellcheck disable=SC2086
  check_kiv "$name" "$code" "" "$err" $options -e 'console.log(1)'
done <<'TABLE'
disable_proto_bad_mode|12|: invalid mode passed to --disable-proto|--disable-proto=sometimes
disable_proto_no_mode|9|: --disable-proto requires an argument|--disable-proto
largepages_bad_value|9|: invalid value for --use-largepages|--use-largepages=xyzzy
TABLE
check_kiv largepages_on 0 "42" "" --use-largepages=on -p 42

exit $((failures > 0))
