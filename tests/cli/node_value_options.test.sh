# Node's options that take a value take it attached or as the next word, and the next word is then
# no script: `--allow-fs-read '*' main.js` runs main.js. -C is --conditions.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

echo 'console.log("main", process.argv.slice(2).join(","));' > main.js
mkdir -p node_modules/conditional
echo '{ "name": "conditional", "exports": { "custom": "./custom.js", "default": "./plain.js" } }' > node_modules/conditional/package.json
echo 'module.exports = "custom";' > node_modules/conditional/custom.js
echo 'module.exports = "plain";' > node_modules/conditional/plain.js
echo 'console.log(require("conditional"));' > conditional.js

# case_ <name> <stdout> <arguments...>
case_() {
  local name=$1 want=$2
  shift 2
  check_kiv "$name" 0 "$want" "" "$@"
}

# One option and its value a line, each tried as two words and as one.
while read -r option value; do
  case_ "$option-next-word" "main a" $option "$value" main.js a
  case_ "$option-attached" "main a" "$option=$value" main.js a
done <<'TABLE'
--disable-warning ExperimentalWarning
--experimental-default-type commonjs
--diagnostic-dir .
--heapsnapshot-signal SIGUSR2
--redirect-warnings warnings.txt
--report-signal SIGUSR2
TABLE
case_ allow-fs-next-word "main a" --experimental-permission --allow-fs-read "*" --allow-fs-write "*" main.js a
case_ allow-fs-attached "main a" --experimental-permission --allow-fs-read="*" --allow-fs-write="*" main.js a
case_ input-type "eval" --input-type commonjs -e 'console.log("eval")'
case_ conditions_short "custom" -C custom conditional.js
case_ conditions_long "custom" --conditions custom conditional.js
case_ conditions_none "plain" conditional.js

exit $((failures > 0))
