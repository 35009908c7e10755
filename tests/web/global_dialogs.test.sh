# The global alert, confirm and prompt as terminal dialogs: the question on standard output, the
# answer a line of standard input (piped here, as a terminal behaves the same).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# dialog <name> <input, printf format> <wanted output> <script>
dialog() {
  local name=$1 input=$2 want=$3 got
  printf '%s\n' "$4" > "$work/$name.mjs"
  got=$(printf "$input" | timeout 10 "$KIV" run "$work/$name.mjs" 2>&1)
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$got" "$want"
    failures=$((failures + 1))
  fi
}

show='const show = (v) => console.log("=" + JSON.stringify(v) + ":" + typeof v);'
dialog confirm_y 'y\n' 'Q [y/N] =true:boolean' "$show show(confirm('Q'))"
dialog confirm_crlf 'Y\r\n' 'Confirm [y/N] =true:boolean' "$show show(confirm())"
dialog confirm_lines 'yes\ny\n\nn\n' 'a [y/N] =false:boolean
b [y/N] =true:boolean
c [y/N] =false:boolean
d [y/N] =false:boolean
e [y/N] =false:boolean' "$show for (const q of 'abcde') show(confirm(q))"
dialog prompt_default '\n\n\n' 'Name [anon] ="anon":string
Age [42] =42:number
Prompt =null:object' "$show show(prompt('Name', 'anon')); show(prompt('Age', 42)); show(prompt())"
dialog prompt_lines 'abc\r\nhéllo wörld\n\r\nlast' 'a ="abc":string
b ="héllo wörld":string
c [d] ="d":string
e =null:object' "$show show(prompt('a')); show(prompt('b')); show(prompt('c', 'd')); show(prompt('e'))"
dialog prompt_long "$(head -c 10000 /dev/zero | tr '\0' x)\n" ' 10000 true' \
  "const line = prompt(''); console.log(line.length, /^x+\$/.test(line))"
dialog alert 'anything\n\n' 'undefined [Enter] Alert [Enter] undefined' "alert(undefined); console.log(String(alert()))"
dialog closed_input '' '1 [Enter] 2 [y/N] 3 [four] undefined false null' "console.log(\"\" + alert(1), confirm(2), prompt(3, 'four'))"
dialog failed_message '' 'TypeError no question' \
  "try { prompt({ toString() { throw new TypeError('x'); } }); } catch (e) { console.log(e.name, 'no question'); }"
dialog ordering 'x\n' 'before
q after x' "console.log('before'); const a = prompt('q'); console.log('after', a)"
dialog globals '' 'function function function 0 0 0' \
  "console.log(typeof alert, typeof confirm, typeof prompt, alert.length, confirm.length, prompt.length)"

exit $((failures > 0))
