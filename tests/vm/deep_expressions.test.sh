# A long operator chain compiles: the engine's code generator recurses once per operand, and a sum
# of 50,000 terms (generated code, a long table of conditions) runs as Node runs it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# case <name> <stdout> <operator> <term> <count> <file extension>
case_() {
  local name=$1 want=$2 operator=$3 term=$4 count=$5 extension=$6
  {
    printf 'let a = 1;\nlet x = a'
    printf " $operator $term%.0s" $(seq "$count")
    printf ';\nconsole.log(x);\n'
  } > "$name.$extension"
  KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 check_run "$name" 0 "$want" "" "$name.$extension"
}

case_ sum 50001 + a 50000 js
case_ product 1 '*' a 50000 mjs
case_ typescript 50001 + a 50000 ts
case_ logical 1 '&&' a 50000 js
case_ mixed 100001 + '2 * a' 50000 js

exit $((failures > 0))
