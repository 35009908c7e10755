#!/usr/bin/env bash
# `kiv repl` typed into on a pseudo-terminal: the screen the terminal shows after each session
# (prompts and redraws replayed by repl_screen.py), the history file, the dot commands; fed through
# a pipe: plain prompts and results; and the eval/print forms.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/check_lib.sh"
screen="$here/repl_screen.py"
export HOME="$work/home"
mkdir -p "$HOME"

# session <name> <input as a printf format> <expected screen after the banner>. The input is typed
# on a terminal, then Ctrl+D. Each session has a fresh HOME unless KEEP_HOME is set; the raw output
# stays in "$work/<name>.out".
session() {
  local name=$1 input=$2 want=$3 out status
  [ -n "${KEEP_HOME:-}" ] || { rm -rf "$HOME"; mkdir -p "$HOME"; }
  printf "$input" | (cd "$work" && timeout 60 python3 "$here/repl_pty_feed.py" "$KIV" >"$work/$name.out" 2>&1)
  status=$?
  out=$(python3 "$screen" <"$work/$name.out")
  want=$(printf '%s' "$want")
  if [ "$status" -ne 0 ] || [ "$out" != "$want" ]; then
    printf '%s: exit %s\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$status" "$out" "$want"
    failures=$((failures + 1))
  fi
}

# plain <name> <input as a printf format> <expected output after the banner>: the input comes
# through a pipe, and the output is plain: the prompts and the results, no colour or cursor
# sequence, no echo of the input.
plain() {
  local name=$1 input=$2 want=$3 out status
  rm -rf "$HOME"; mkdir -p "$HOME"
  printf "$input" | (cd "$work" && timeout 30 "$KIV" repl >"$work/$name.out" 2>&1)
  status=$?
  out=$(tail -n +4 "$work/$name.out")
  want=$(printf '%s' "$want")
  if [ "$status" -ne 0 ] || [ "$out" != "$want" ] || grep -q $'\e' "$work/$name.out"; then
    printf '%s (plain): exit %s\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$status" "$(cat -A "$work/$name.out")" "$want"
    failures=$((failures + 1))
  fi
}

# ---- the banner: coloured on a terminal, plain through a pipe ----
version=$("$KIV" --version)
printf '' | "$KIV" repl >"$work/banner.out" 2>&1
if [ "$(cat "$work/banner.out")" != "$(printf 'Welcome to Kiv v%s\nType .copy [code] to copy to clipboard. .help for more info.\n\n> \n' "$version")" ]; then
  printf 'plain banner: got\n%s\n' "$(cat -A "$work/banner.out")"
  failures=$((failures + 1))
fi
printf '' | python3 "$here/repl_pty_feed.py" "$KIV" | tr -d '\r' >"$work/banner_terminal.out" 2>&1
want_banner=$(printf 'Welcome to Kiv v%s\nType \033[36m.copy [code]\033[0m to copy to clipboard. \033[36m.help\033[0m for more info.\n\n' "$version")
if [ "$(head -c ${#want_banner} "$work/banner_terminal.out")" != "$want_banner" ]; then
  printf 'banner: got\n%s\n' "$(cat -A "$work/banner_terminal.out")"
  failures=$((failures + 1))
fi

# ---- values, declarations that persist, await, errors that do not end the session ----
session values '1 + 1\n"str"\n{a: 1}\n{} + 1\nundefined\n[1, 2]\n' \
'> 1 + 1
2
> "str"
"str"
> {a: 1}
{
  a: 1,
}
> {} + 1
"[object Object]1"
> undefined
undefined
> [1, 2]
[ 1, 2 ]
>
'

session declarations 'let a = 1\nconst o = {b: 2}\nclass C { m() { return 7 } }\nfunction f() { return a + o.b }\nf() + new C().m()\nlet a = 5\na\n' \
'> let a = 1
undefined
> const o = {b: 2}
undefined
> class C { m() { return 7 } }
undefined
> function f() { return a + o.b }
undefined
> f() + new C().m()
10
> let a = 5
undefined
> a
5
>
'

session await 'await new Promise(r => setTimeout(() => r(5), 10))\n_ * 2\nconst t = await Promise.resolve(3)\nt\n' \
'> await new Promise(r => setTimeout(() => r(5), 10))
5
> _ * 2
10
> const t = await Promise.resolve(3)
undefined
> t
3
>
'

session errors 'throw new TypeError("boom")\n1\nawait Promise.reject(new RangeError("nope"))\n_error.message\nlet = = 3\n2\n' \
'> throw new TypeError("boom")
TypeError: boom
      at <anonymous> ([repl]:2:9)
      at [repl]:3:3

> 1
1
> await Promise.reject(new RangeError("nope"))
RangeError: nope
      at <anonymous> ([repl]:4:33)
      at [repl]:6:3

> _error.message
"nope"
> let = = 3
SyntaxError: Unexpected token '\''='\''
      at [repl]:1

> 2
2
>
'

# ---- the session's CommonJS names, TypeScript, decorators and `using` (their helpers load inside
# the input; a block that ends in ";" is not read as an object), JSX through the automatic runtime of the working directory's react ----
mkdir -p "$work/node_modules/react"
printf '{"name": "react"}\n' >"$work/node_modules/react/package.json"
printf 'exports.jsxDEV = (type) => "el:" + type;\n' >"$work/node_modules/react/jsx-dev-runtime.js"
session globals '__filename\nawait 1; __dirname\ntypeof require\ntype T = number; const n: T = 4\nn\nfunction tag(c) { c.tagged = 1; return c }\n@tag class K {}\nK.tagged\n{ using r = {[Symbol.dispose]() { console.log("disposed") }} };\n<div/>\n' \
"> __filename
\"$work/[repl]\"
> await 1; __dirname
\"$work\"
> typeof require
\"function\"
> type T = number; const n: T = 4
undefined
> n
4
> function tag(c) { c.tagged = 1; return c }
undefined
> @tag class K {}
[class K] {
  tagged: 1,
}
> K.tagged
1
> { using r = {[Symbol.dispose]() { console.log(\"disposed\") }} };
disposed
undefined
> <div/>
\"el:div\"
>
"

# ---- multi-line input, .break, unknown commands, abbreviations, completion of command names ----
session multi_line 'function f() {\nreturn 3\n}\nf()\n{\n.break\n.x 1\n.\n.e\t\x15.his\t\n' \
'> function f() {
... return 3
... }
undefined
> f()
3
> {
... .break
> .x 1
Unknown command: .x
Type .help for available commands
> .
Unknown command: .
Type .help for available commands
> .e
  .exit
  .editor
> .history

Command History:
     1  function f() {
return 3
}
     2  f()

>
'

session editor '.editor\nlet x = 2\n\nx * 3\n\x04.ed\n1\n\x03x\n' \
'> .editor
// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)
... let x = 2
...
... x * 3
...
6
> .ed
// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)
... 1
...
// Editor mode cancelled
> x
2
>
'

session exit '.exit now\n1 + 1\n' \
'> .exit now'

session help '.help\n' \
'> .help

REPL Commands:
  .help        Print this help message
  .exit        Exit the REPL
  .clear       Clear the screen
  .copy        Copy result to clipboard (.copy [expr])
  .load        Load a file into the REPL session
  .save        Save REPL history to a file
  .editor      Enter multi-line editor mode
  .break       Cancel current input
  .history     Show command history

Keybindings:
  Ctrl+A       Move to start of line
  Ctrl+E       Move to end of line
  Ctrl+B/F     Move backward/forward one character
  Alt+B/F      Move backward/forward one word
  Ctrl+U       Delete to start of line
  Ctrl+K       Delete to end of line
  Ctrl+W       Delete word backward
  Ctrl+D       Delete character / Exit if line empty
  Ctrl+L       Clear screen
  Ctrl+T       Swap characters
  Up/Down      Navigate history
  Tab          Auto-complete

Special Variables:
  _            Last expression result
  _error       Last error

>
'

# ---- Ctrl+C and Ctrl+D ----
session ctrl_c 'abc\x03\x03a\x7f\x03\x03' \
'> abc^C
>
(press Ctrl+C again to exit, or Ctrl+D)
>
(press Ctrl+C again to exit, or Ctrl+D)
>
'
session ctrl_d '12\x02\x04\n\x04\n1 + 1\n' \
'> 1
1
>
'

# ---- line editing keys and history browsing ----
session editing '12\x14\n1+2\x01\x0b3\n2 3\x1bb+\n2 3\x1b[1;5D*\n23\x1b[1;2D4\n1\xc3+1\n"x\xc3\xa9\x7f".length\nfoo bar\x17\x17 7\n' \
'> 21
21
> 3
3
> 2 +3
5
> 2 *3
6
> 234
234
> 1+1
2
> "x".length
1
>  7
7
>
'
session browsing '1\n2\n\x1b[A\x1b[A\n\x1b[A\x1b[B\x1b[B9\n7\x1b[B8\n' \
'> 1
1
> 2
2
> 1
1
> 9
9
> 8
8
>
'
session completion 'var zzqq = 5\nzzq\t\n"zq\t".length\n' \
'> var zzqq = 5
undefined
> zzqq
5
> "zq".length
2
>
'

# ---- the history file: saved with 0600, one line per line of an entry, repeats once, 1000 at most ----
session history_write '1 + 1\n1 + 1\n{\n}\n' \
'> 1 + 1
2
> 1 + 1
2
> {
... }
{}
>
'
if [ "$(cat "$HOME/.kiv_repl_history")" != $'1 + 1\n{\n}' ] || [ "$(stat -c %a "$HOME/.kiv_repl_history")" != 600 ]; then
  printf 'history file: %s (%s)\n' "$(cat -A "$HOME/.kiv_repl_history")" "$(stat -c %a "$HOME/.kiv_repl_history")"
  failures=$((failures + 1))
fi
KEEP_HOME=1 session history_read '\x1b[A\x1b[A\x1b[A\n' \
'> 1 + 1
2
>
'
rm -rf "$HOME"; mkdir -p "$HOME"
seq 1 1000 >"$HOME/.kiv_repl_history"
KEEP_HOME=1 session history_cap '"new"\n' \
'> "new"
"new"
>
'
if [ "$(wc -l <"$HOME/.kiv_repl_history")" != 1000 ] || [ "$(head -1 "$HOME/.kiv_repl_history")" != 2 ] || [ "$(tail -1 "$HOME/.kiv_repl_history")" != '"new"' ]; then
  printf 'history cap: %s lines, first %s, last %s\n' "$(wc -l <"$HOME/.kiv_repl_history")" "$(head -1 "$HOME/.kiv_repl_history")" "$(tail -1 "$HOME/.kiv_repl_history")"
  failures=$((failures + 1))
fi

# ---- .copy, .load and .save ----
printf 'var loaded = 40 + 2; loaded\n' >"$work/f.js"
session files '.copy\n.copy "h\xc3\xa9llo"\n.copy ""\n.load   \n.load f.js\n.load nope.js\nloaded\n.save\n.save saved.txt\n.save /nonexistent/x\n' \
'> .copy
<clipboard>Copied 9 characters to clipboard
> .copy "héllo"
<clipboard>Copied 6 characters to clipboard
> .copy ""
Copied 0 characters to clipboard
> .load
Usage: .load <filename>
> .load f.js
Loading f.js...
42
> .load nope.js
ENOENT: no such file or directory, open '\''nope.js'\''
> loaded
42
> .save
Usage: .save <filename>
> .save saved.txt
Session saved to saved.txt
> .save /nonexistent/x
ENOENT: no such file or directory, open '\''/nonexistent/x'\''
>
'
for encoded in dW5kZWZpbmVk aMOpbGxv; do
  if ! grep -qaF $'\e]52;c;'"$encoded"$'\a' "$work/files.out"; then
    printf 'clipboard: no sequence with %s\n' "$encoded"
    failures=$((failures + 1))
  fi
done
if [ "$(cat "$work/saved.txt")" != 'loaded' ]; then
  printf 'saved history: %s\n' "$(cat -A "$work/saved.txt")"
  failures=$((failures + 1))
fi

# ---- through a pipe: plain results; inputs with comments, regular expressions and templates are
# whole or go on as the lexer reads them; a constant stays one; always-coloured texts are plain ----
plain results '1 + 1\n"str"\n{a: 1}\nthrow new Error("e")\nlet o = {\nb: 2 }\no.b\n' \
'> 2
> "str"
> {
  a: 1,
}
> error: e
      at <anonymous> ([repl]:2:9)
      at [repl]:3:3

> ... undefined
> 2
> '
plain completeness '1 // don'"'"'t\nconst o = { a: 1 } // trailing {\n1 /* { */ + 1\n/[(]/.test("(")\n/"/.test("a")\n1 /* {\n} */ + 2\n`a\nb`\n"'"'"'a(\n' \
'> 1
> undefined
> 2
> true
> false
> ... 3
> ... "a\nb"
> SyntaxError: Unexpected EOF
      at [repl]:1

> '
# A constant of an input that awaits is a variable, as in node.
plain constants 'const k = 1\nk = 5\nk\nconst { m, n = 2 } = { m: 1 }; m + n\nconst late = await Promise.resolve(4); late\nlate = 5\n' \
'> undefined
> TypeError: Attempted to assign to readonly property.
      at <anonymous> ([repl]:4:15)
      at [repl]:6:3

> 1
> 3
> 4
> 5
> '
plain always_coloured '2\n.editor\n1\n\x04.x\n.e\t\x15.history\n\x03' \
'> 2
> // Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)
... ... 
1
> Unknown command: .x
Type .help for available commands
> 
  .exit
  .editor

Command History:
     1  2

> 
(press Ctrl+C again to exit, or Ctrl+D)
> '

# ---- the eval and print forms: no session, errors on standard error ----
check_kiv print_sum 0 '2' '' repl -p '1 + 1'
check_kiv print_empty 0 'undefined' '' repl -p ''
check_kiv print_object 0 $'{\n  a: 1,\n}' '' repl -p '{a: 1}'
check_kiv print_await 0 '7' '' repl -p 'await Promise.resolve(7)'
check_kiv eval_timers 0 $'3\n4' '' repl -e 'console.log(3); setTimeout(() => console.log(4), 5)'
check_kiv eval_throw 1 '' 'error: x' repl -p 'throw new Error("x")'
check_kiv eval_syntax 1 '' "SyntaxError: Unexpected token '='" repl -p 'let = = 1'
check_kiv eval_reject 1 '' 'error: r' repl -p 'await Promise.reject(new Error("r"))'
check_kiv eval_exit_code 3 '"s"' '' repl -p 'process.exitCode = 3; "s"'

# ---- the run's transpile settings reach REPL inputs; the command's own usage ----
check_kiv define_option 0 '43' '' repl --define MY_NUM:42 -p 'MY_NUM + 1'
check_kiv jsx_factory_option 0 '"tag:div"' '' repl --jsx-runtime classic --jsx-factory h -p 'var h = (t) => "tag:" + t; <div/>'
check_kiv help_long 0 $'Usage: kiv repl [flags]\n  Open a Kiv REPL' '' repl --help
check_kiv help_short 0 $'Usage: kiv repl [flags]\n  Open a Kiv REPL' '' repl -h

# ---- a pseudo-terminal: Ctrl+C stops endless inputs; the window's width is followed; the event
# loop runs at the prompt; Tab completion ----
for script in repl_pty.py repl_resize_pty.py repl_prompt_pty.py; do
  if ! (cd "$work" && timeout 120 python3 "$here/$script" "$KIV"); then
    echo "pty session failed: $script"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
