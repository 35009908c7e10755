# String input (--eval and standard input) is read as node's --input-type says, else as an ES module
# under --experimental-default-type=module, else by its syntax; with no script and a program piped
# in, standard input runs.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

probe='console.log(typeof import.meta, typeof this)'
cjs_probe='console.log(typeof module, typeof this)'
# name | options | program | output
while IFS='|' read -r name options program want; do
  # shellcheck disable=SC2086
  check_kiv "eval_$name" 0 "$want" "" $options -e "$program"
  out=$(printf '%s' "$program" | timeout 60 "$KIV" $options 2>&1)
  [ "$out" = "$want" ] || { echo "stdin_$name: got '$out', want '$want'"; failures=$((failures + 1)); }
done <<EOF_CASES
input_module|--input-type=module|$probe|object undefined
input_module_apart|--input-type module|$probe|object undefined
default_module|--experimental-default-type=module|$probe|object undefined
input_overrides_default|--experimental-default-type=module --input-type=commonjs|$cjs_probe|object object
by_syntax||$cjs_probe|object object
EOF_CASES

# Any other type is refused before anything runs, with node's text and exit code 9.
echo 'console.log("ran")' > ran.js
check_kiv bad_input_type 9 "" '--input-type must be "module" or "commonjs"' --input-type=json -e 'console.log("ran")'
check_kiv bad_input_type_apart 9 "" '--input-type must be "module" or "commonjs"' --input-type json -e 'console.log("ran")'
check_kiv bad_default_type 9 "" '--experimental-default-type must be "module" or "commonjs"' --experimental-default-type=esm ran.js

# --print of ES module input is refused before it runs (node has no completion value to print);
# --input-type with an entry file that is an ES module is refused, a CommonJS entry file runs. Each
# with node's code and exit code 1.
check_kiv print_module_input 1 "" ERR_EVAL_ESM_CANNOT_PRINT --input-type=module -p 'console.log("ran"), 2'
check_kiv print_default_module 1 "" "--print cannot be used with ESM input" --experimental-default-type=module -p 'console.log("ran"), 2'
check_kiv print_commonjs_input 0 "2" "" --input-type=commonjs -p '1 + 1'
echo 'console.log("ran")' > ran.mjs
mkdir -p typed && echo '{ "type": "module" }' > typed/package.json && echo 'console.log("ran")' > typed/ran.js
check_kiv input_type_module_file 1 "" ERR_INPUT_TYPE_NOT_ALLOWED --input-type=module ran.mjs
check_kiv input_type_typed_file 1 "" "--input-type can only be used with string input via --eval, --print, or STDIN" --input-type=commonjs typed/ran.js
check_kiv input_type_commonjs_file 0 "ran" "" --input-type=module ran.js

exit $((failures > 0))
