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

exit $((failures > 0))
