# `kiv exec` beside bash, run live: each script of the first table runs under both in a fresh
# directory and must give the same stdout and exit code. The second table holds the failures the
# shell reports in its own words: the exit code must be bash's and stderr must carry the text.
# Then the pipelines whose reader exits early: they end at once and leave nothing running.
: "${KIV:?run this through ctest}"
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# One script per line; "\n" stands for a newline inside a script.
same_as_bash=$(cat <<'EOF'
echo hello world
echo a; echo b; echo c
true && echo yes || echo no
false && echo yes || echo no
false || echo x
false && echo a || echo b
true; false
false; true
false; echo $?
true; echo $?
echo a; exit 3; echo b
echo a && exit 4 && echo b; echo c
false; exit
false || exit
cd /nonexistent-folder 2>/dev/null || exit 1; echo not reached
if true; then exit 5; fi; echo not reached
(exit 6); echo after $?
(echo in; exit 7; echo no); echo after $?
echo x | exit 3; echo after $?
exit 300
if true; then echo t; fi
if false; then echo t; fi
if false; then echo t; elif true; then echo e; else echo x; fi
if false; then echo t; elif false; then echo e; else echo x; fi
if true; then false; fi
X=1; echo $X
X=1; X=2; echo $X
X=outer; (X=inner; echo $X); echo $X
A=1 /bin/sh -c 'echo $A'
export Y=2; /bin/sh -c 'echo $Y'
echo $(echo inner)
echo "$(printf 'a b\n\n')"
echo $(printf 'a b\nc\n')
echo x$(printf 'a b')y
echo `echo back`
$(false); echo $?
echo {a,b}c
echo pre{1,2,3}post
echo },{
echo {1..3} {c..a} x{01..05..2} {a,{1..2}}
echo {x} {1..} {a..1} x{}y
echo "[$(printf 'a  \\n\\n')]" "[$(printf ' b\\t')]"
printf '[%s]' "$nope" x"$nope" $nope "" "$(true)" $(true) a; echo
''; echo $?; "$nope"; echo $?; $nope echo ran
if ''; then echo T; else echo F; fi
[[ -n "$nope" ]] && echo yes || echo no; [[ -z "$nope" ]] && echo yes || echo no
echo ~/x
echo '~' "~"
cd /tmp; (cd /; pwd); pwd
cd /tmp && pwd
cd /tmp; cd /; cd - > /dev/null; pwd
echo hi | tr a-z A-Z
printf 'b\na\n' | sort | head -1
echo one | cat | cat | cat
(echo a | cat) | cat
echo $(echo x | tr x y) | cat
if true; then echo t | cat; fi | tr t T
echo a | (cat; echo b) | cat
false | true; echo $?
true | false; echo $?
seq 3
seq 1 2 6
seq 2 -1 0
yes | head -3
yes ab | head -2
echo out > f; /bin/cat f
echo 1 > f; echo 2 >> f; /bin/cat f
echo in > f; /bin/cat < f
/bin/sh -c 'echo o; echo e 1>&2' &> f; sort f
/bin/sh -c 'echo err 1>&2' 2>&1 | /bin/cat
echo > a.txt; echo > b.txt; echo *.txt
echo > x.md; echo > y.md; echo *.md
echo > a.txt; X=*.txt; echo "$X"
echo > a.txt; echo hi > *.txt; /bin/cat a.txt
mkdir a b; echo > a/x.js; echo > a/y.js; echo > b/z.js; echo > ab; echo {a,b}/*.js; echo {a,b}*; echo {a,b}/"x*".js {a,b}/y\\*.js
basename /a/b/c; dirname /a/b/c; dirname a; basename a/b/
[[ -d . ]] && echo dir
[[ -f nofile ]] || echo nofile
[[ -d "" ]] || echo empty; cd /tmp && [[ -d . ]] && echo here
echo > f; [[ -f f ]] && echo file
[[ a == a ]] && echo same; [[ a != b ]] && echo differ
[[ -z "" ]] && echo empty; [[ -n x ]] && echo nonempty
which sh
mkdir -p d/e && echo > d/e/f && ls d/e
mkdir d && rm -rf d && ls
echo 'single $X' "double $HOME"
echo "a;b" 'c|d' "e&&f"
EOF
)

run_pair() {
  local script=$1 dir
  dir=$(mktemp -d "$work/case.XXXX")
  mkdir -p "$dir/bash" "$dir/kiv"
  bash_out=$(cd "$dir/bash" && HOME=$work bash -c "$script" 2>/dev/null; echo "exit=$?")
  kiv_out=$(cd "$dir/kiv" && HOME=$work timeout 10 "$KIV" exec "$script" 2>/dev/null; echo "exit=$?")
}

cases=0
while IFS= read -r line; do
  [ -z "$line" ] && continue
  script=$(printf '%b' "$line")
  run_pair "$script"
  cases=$((cases + 1))
  if [ "$bash_out" != "$kiv_out" ]; then
    fail "$script"
    printf '  bash: %q\n  kiv:  %q\n' "$bash_out" "$kiv_out"
  fi
done <<< "$same_as_bash"

# script <tab> exit code <tab> text stderr must contain
own_words=$'nosuchcommand\t127\tnosuchcommand: command not found\necho x > /nonexistent/dir/f\t1\tNo such file or directory: /nonexistent/dir/f\n/bin/cat < missing.txt\t1\tNo such file or directory: missing.txt\ncd /nonexistent\t1\tcd: no such file or directory: /nonexistent\nrm gone\t1\trm: gone: No such file or directory\nrm -f gone\t0\t\necho *.nomatch\t1\tno matches found: *.nomatch\necho $(echo\t2\tUnclosed command substitution\nnosuch; echo after\t0\tnosuch: command not found\necho x > {a,b}.out\t1\tambiguous redirect\nmkdir a c; echo > a/x.js; echo {a,c}/*.js\t1\tno matches found: c/*.js'
while IFS=$'\t' read -r script code text; do
  dir=$(mktemp -d "$work/own.XXXX")
  err=$(cd "$dir" && timeout 10 "$KIV" exec "$script" 2>&1 >/dev/null)
  got=$?
  cases=$((cases + 1))
  [ "$got" = "$code" ] || fail "$script: exit $got, expected $code"
  case "$err" in *"$text"*) ;; *) fail "$script: stderr $(printf '%q' "$err") lacks $(printf '%q' "$text")" ;; esac
done <<< "$own_words"

# Readers that exit early: the pipeline ends with the reader's status and no writer survives it.
early=$'yes | head -1\t/usr/bin/seq 1 100000000 | head -1\t/bin/sh -c "while :; do echo kivpipemark; done" | head -1'
IFS=$'\t' read -r -a early_cases <<< "$early"
for script in "${early_cases[@]}"; do
  start=$(date +%s)
  out=$(cd "$work" && timeout 20 "$KIV" exec "$script" 2>/dev/null)
  got=$?
  cases=$((cases + 1))
  [ "$got" = 0 ] || fail "$script: exit $got"
  [ $(( $(date +%s) - start )) -lt 15 ] || fail "$script: took too long"
  case "$out" in y|1|kivpipemark) ;; *) fail "$script: printed $(printf '%q' "$out")" ;; esac
done
if pgrep -f 'kivpipemark' > /dev/null; then
  fail "a pipeline writer is still running"
  pkill -f kivpipemark
fi

# Shell files and package scripts go through the same interpreter.
project=$(mktemp -d "$work/project.XXXX")
printf 'echo "$1-$2"\ncd sub && pwd\nnosuch_in_file\necho "status $?"\n' > "$project/task.sh"
mkdir "$project/sub"
out=$(cd "$project" && timeout 10 "$KIV" ./task.sh one two 2>/dev/null)
cases=$((cases + 1))
[ "$out" = "$(printf 'one-two\n%s/sub\nstatus 127' "$project")" ] || fail "task.sh printed $(printf '%q' "$out")"
cat > "$project/package.json" <<'JSON'
{ "name": "p", "scripts": { "greet": "echo hello from $npm_lifecycle_event | tr a-z A-Z", "broken": "echo partial && exit 4" } }
JSON
out=$(cd "$project" && timeout 10 "$KIV" run --shell=kiv greet 2>/dev/null)
cases=$((cases + 1))
[ "$out" = "HELLO FROM GREET" ] || fail "kiv run greet printed $(printf '%q' "$out")"
(cd "$project" && timeout 10 "$KIV" run --shell=kiv broken >/dev/null 2>&1)
got=$?
cases=$((cases + 1))
[ "$got" = 4 ] || fail "kiv run broken exited $got"

echo "$cases cases, $failures failed"
exit $((failures > 0))
