# A script run takes options from NODE_OPTIONS before its command line (which wins), as node does;
# an option node does not allow there ends the run with node's message and exit code 9. Other
# commands do not read it.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

echo 'console.log("preloaded");' > "pre load.js"
echo 'console.log("main", process.execArgv.length, process.argv.length);' > main.js
echo 'new Buffer(1); console.log("ran");' > deprecated.js

# case_ <name> <NODE_OPTIONS> <exit code> <stdout> <stderr must contain> <arguments...>
case_() {
  local name=$1 options=$2 code=$3 out=$4 err=$5
  shift 5
  NODE_OPTIONS=$options check_kiv "$name" "$code" "$out" "$err" "$@"
}

case_ preload-quoted '--require "./pre load.js"' 0 $'preloaded\nmain 0 2' "" main.js
case_ preload-short '-r "./pre load.js"' 0 $'preloaded\nmain 0 2' "" main.js
case_ run-command '-r "./pre load.js"' 0 $'preloaded\nmain 0 2' "" run main.js
case_ throw-deprecation '--throw-deprecation' 1 "ran" "DEP0005" deprecated.js
case_ command-line-wins '--no-warnings' 0 "ran" "DEP0005" --warnings deprecated.js
case_ underscores '--no_deprecation' 0 "ran" "" deprecated.js
case_ engine-options '--max-old-space-size=64 --jitless' 0 "main 0 2" "" main.js
case_ disallowed '-e 1' 9 "" "$KIV: -e is not allowed in NODE_OPTIONS" main.js
case_ disallowed-value '--eval=1' 9 "" "--eval= is not allowed in NODE_OPTIONS" main.js
case_ unterminated '--title "x' 9 "" "invalid value for NODE_OPTIONS (unterminated string)" main.js
case_ missing-value '--title' 9 "" "--title requires an argument" main.js
echo '{ "name": "x", "version": "1.2.3" }' > package.json
case_ not-for-other-commands '-e 1' 0 '"1.2.3"' "" pm pkg get version

exit $((failures > 0))
