# Code given with -e/-p is the entry module "<cwd>/[eval]", transpiled as TypeScript with JSX under
# the run's settings: TypeScript syntax, defines, drops and JSX pragmas apply; -p prints the value of
# the last statement (a promise's settled value); a throw exits 1 with the error; imports and
# top-level await make it an ES module.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > m.ts <<'EOF2'
export const m: number = 41;
EOF2

# name | exit code | stdout | standard error must contain | arguments (one per field after the 4th)
while IFS='|' read -r name code want_out want_err a1 a2 a3 a4; do
  [ -z "$name" ] && continue
  args=("$a1")
  for extra in "$a2" "$a3" "$a4"; do
    [ -n "$extra" ] && args+=("$extra")
  done
  check_kiv "$name" "$code" "$(printf '%b' "$want_out")" "$want_err" "${args[@]}"
done <<'EOF2'
typescript|0|1 1||-e|let x: number = 1; enum C { A, B }; console.log(x, C.B)
ts_print|0|s||-p|let y: string = "s"; y
last_statement|0|1||-p|1; let q = 2
declaration_only|0|undefined||-p|var z = 5
object_value|0|{\n  a: 1,\n}||-p|({ a: 1 })
exports_value|0|1||-p|exports.a = 1; module.exports.a
define|0|42||--define|DEBUG:42|-p|DEBUG
drop|0|kept||--drop=console|-e|console.log("gone"); process.stdout.write("kept\n")
jsx_pragma|0|div||-p|/** @jsxRuntime classic @jsx h */ function h(tag: string) { return tag } <div />
promise|0|3||-p|Promise.resolve(3)
promise_later|0|7||-p|new Promise<number>(r => setTimeout(() => r(7), 5))
rejected_prints_reason|0|4||-p|Promise.reject(4)
rejected_keeps_exit_code|3|5||-p|process.exitCode = 3; Promise.reject(5)
never_settles|0|||-p|new Promise(() => {})
throws|1||boom|-e|throw new Error("boom")
throw_location|1||[eval]:1:7|-e|throw new Error("boom")
syntax_error|1||Unexpected =|-e|let x: = 1
import|0|42||-e|import { m } from "./m.ts"; console.log(m + 1)
top_level_await|0|after||-e|await new Promise(r => setTimeout(r, 5)); console.log("after")
run_print|0|6||run|-p|let n: number = 2; n * 3
EOF2

exit $((failures > 0))
