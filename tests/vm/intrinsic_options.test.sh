# Node's start-up options that change the intrinsics of every global (the main thread's, a
# worker's, a vm context's): --disallow-code-generation-from-strings and --disable-proto, and the
# checks of --use-largepages and --security-revert. One probe script (it loads node:vm and
# node:worker_threads, whose built-in code makes functions from text); its output under each option
# is node 20's, and bad values end with node's texts and exit codes.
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
check_kiv disallow_code_generation 0 "main eval EvalError: Code generation from strings disallowed for this context
main Function EvalError: Code generation from strings disallowed for this context
main own __proto__ true
main read true
context eval 3
context read true
getPrototypeOf true
worker eval EvalError: Code generation from strings disallowed for this context
worker Function EvalError: Code generation from strings disallowed for this context
worker own __proto__ true
worker read true" "" --disallow-code-generation-from-strings probe.cjs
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

# Built-in modules that make constructors from text still load and work under the option.
cat > builtins.cjs <<'JS'
const EventEmitter = require("events");
const e = new EventEmitter();
e.on("x", (v) => console.log("event", v));
e.emit("x", 1);
console.log("url", require("url").parse("http://a.example/p?q=1").pathname);
new console.Console(process.stdout).log("console");
console.log("hash", require("crypto").createHash("sha1").update("a").digest("hex"));
console.log("request", new Request("http://a.example/").url);
require("stream").Readable.from([1, 2]).map((x) => x * 2).toArray().then((a) => console.log("map", a.join(",")));
const repl = require("repl");
console.log("repl", typeof repl.REPLServer, new repl.Recoverable(new Error("e")) instanceof repl.Recoverable);
JS
check_kiv disallow_code_generation_builtins 0 "event 1
url /p
console
hash 86f7e437faa5a7fce15d1ddcb9eaeaea377667b8
request http://a.example/
repl function true
map 2,4" "" --disallow-code-generation-from-strings builtins.cjs

# case: name, exit code, text on standard error, options. Each with code to run and with nothing
# to run (the check comes before the help), and node's code and text for the same words.
while IFS='|' read -r name code err options; do
  # shellcheck disable=SC2086
  check_kiv "$name" "$code" "" "$err" $options -e 'console.log(1)'
  # shellcheck disable=SC2086
  check_kiv "${name}_no_entry" "$code" "" "$err" $options
  if command -v node >/dev/null; then
    # shellcheck disable=SC2086
    node_err=$(node $options -e 'console.log(1)' 2>&1 </dev/null)
    node_code=$?
    if [ "$node_code" != "$code" ] || [[ "$node_err" != *"$err"* ]]; then
      printf '%s: node now exits %s with %s\n' "$name" "$node_code" "$node_err"; failures=$((failures + 1))
    fi
  fi
done <<'TABLE'
disable_proto_bad_mode|12|: invalid mode passed to --disable-proto|--disable-proto=sometimes
disable_proto_no_mode|9|: --disable-proto requires an argument|--disable-proto
disable_proto_empty_mode|9|: --disable-proto= requires an argument|--disable-proto=
largepages_bad_value|9|: invalid value for --use-largepages|--use-largepages=xyzzy
largepages_no_value|9|: --use-largepages requires an argument|--use-largepages
largepages_empty_value|9|: --use-largepages= requires an argument|--use-largepages=
security_revert_unknown|12|: Error: Attempt to revert an unknown CVE [not-a-cve]|--security-revert=not-a-cve
security_revert_no_name|9|: --security-revert requires an argument|--security-revert
security_revert_empty_name|9|: --security-revert= requires an argument|--security-revert=
TABLE
check_kiv largepages_on 0 "42" "" --use-largepages=on -p 42

# A program read from standard input ("-") takes the options before it too, as node's does.
stdin_case() {
  local name=$1 code=$2 want=$3
  shift 3
  local out status
  out=$(printf 'console.log(Object.hasOwn(Object.prototype, "__proto__"), process.execArgv.join(" "))\n' |
    timeout "$check_timeout" "$KIV" "$@" 2>"$work/$name.err")
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want" ]; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$name" "$status" "$code" "$out" "$want" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
  fi
}
stdin_case stdin_plain 0 "true " -
stdin_case stdin_delete 0 "false --disable-proto=delete" --disable-proto=delete -
stdin_case stdin_bad_mode 12 "" --disable-proto=sometimes -

exit $((failures > 0))
