#!/usr/bin/env bash
# The .env files a run loads before its file or package script: which files in which mode, the
# --env-file list, --no-env-file and `env = false`, the process environment winning, and the value
# syntax (quotes, comments, references).
. "$(dirname "$0")/check_lib.sh"
unset NODE_ENV KIV_ENV A B C MODE ONLY_LOCAL FROM_PROD

# Prints the named variables as JSON, so a missing one shows as null.
cat > show.js <<'JS'
console.log(JSON.stringify(process.argv.slice(2).map(name => process.env[name] ?? null)));
JS

# One project per case: name, files ("file=content" with \n for line breaks), environment,
# arguments, expected output.
run_case() {
  local name=$1 files=$2 environment=$3 want=$4
  shift 4
  local dir="$work/$name"
  mkdir -p "$dir"
  cp show.js "$dir/"
  local entry
  while IFS= read -r entry; do
    [ -n "$entry" ] || continue
    printf '%b' "${entry#*=}" > "$dir/${entry%%=*}"
  done <<< "$files"
  (cd "$dir" && env $environment bash -c 'out=$(timeout 60 "$KIV" "$@" 2>"$0.err" </dev/null); echo "$out"' "$dir/run" "$@") > "$dir/got"
  local got
  got=$(cat "$dir/got")
  if [ "$got" != "$want" ]; then
    printf '%s: got %s, wanted %s\n--- stderr:\n%s\n' "$name" "$got" "$want" "$(cat "$dir/run.err")"
    failures=$((failures + 1))
  fi
}

# name | files | environment | expected | arguments
while IFS='|' read -r name files environment want args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  run_case "$name" "$(printf '%s' "$files" | tr ';' '\n')" "$environment" "$want" $args
done <<'TABLE'
file-run|.env=A=1\nB=2||["1","2"]|show.js A B
path-run|.env=A=1||["1"]|./show.js A
run-command|.env=A=1||["1"]|run show.js A
process-wins|.env=A=2\nB=2|A=1|["1","2"]|show.js A B
local-before-env|.env.local=A=2;.env=A=3\nB=3||["2","3"]|show.js A B
development-set|.env.development.local=A=1;.env.development=A=2\nB=2;.env.production=C=9||["1","2",null]|show.js A B C
production-set|.env.production=A=p;.env.development=A=d;.env=A=e\nB=e|NODE_ENV=production|["p","e"]|show.js A B
production-local|.env.production.local=A=pl;.env.local=A=l\nB=l;.env.production=A=p|NODE_ENV=production|["pl","l"]|show.js A B
kiv-env-first|.env.production=A=p;.env.test=A=t|KIV_ENV=test NODE_ENV=production|["t"]|show.js A
test-skips-local|.env.local=A=l\nB=l;.env.test=A=t|NODE_ENV=test|["t",null]|show.js A B
env-file|.env=A=default;custom.env=A=custom\nB=custom||["custom","custom"]|--env-file=custom.env show.js A B
env-file-no-defaults|.env=B=default;custom.env=A=custom||["custom",null]|--env-file=custom.env show.js A B
env-file-last-wins|a.env=A=a\nB=a;b.env=A=b||["b","a"]|--env-file=a.env --env-file=b.env show.js A B
env-file-comma|a.env=A=a\nB=a;b.env=A=b||["b","a"]|--env-file=a.env,b.env show.js A B
env-file-missing|.env=A=default||[null]|--env-file=nope.env show.js A
no-env-file|.env=A=1||[null]|--no-env-file show.js A
config-env-false|.env=A=1;kivfig.toml=env = false||[null]|show.js A
config-env-file-false|.env=A=1;kivfig.toml=[env]\nfile = false||[null]|show.js A
TABLE

# Value syntax, all in one .env (HOME fixed to /h).
mkdir syntax && cp show.js syntax/
cat > syntax/.env <<'ENV'
# a comment line
PLAIN = value # note
HASH=a#b
export EXPORTED=1
COLON: x
DOUBLE="a\nb"
SINGLE='a\nb'
BACKTICK=`say "hi" it's`
MULTI="one
two"
EMPTY=
REF=$HOME/x
BRACED=${HOME}x
ESCAPED=\$HOME
DEFAULT=${NOPE:-d}
MISSING=${NOPE}
LATER=${PLAIN}-${HASH}
ENV
out=$(cd syntax && HOME=/h "$KIV" show.js PLAIN HASH EXPORTED COLON DOUBLE SINGLE BACKTICK MULTI EMPTY REF BRACED ESCAPED DEFAULT MISSING LATER 2>&1 </dev/null)
want='["value","a","1","x","a\nb","a\\nb","say \"hi\" it'"'"'s","one\ntwo","","/h/x","/hx","$HOME","d","","value-a"]'
[ "$out" = "$want" ] || { printf 'syntax: got\n%s\nwanted\n%s\n' "$out" "$want"; failures=$((failures + 1)); }

# Package scripts see the .env variables too; the runtime lists the loaded files only at the info
# or debug log level.
mkdir scripts && cd scripts
printf 'A=from-env\n' > .env
printf '{ "name": "p", "scripts": { "show": "echo $A" } }\n' > package.json
check_kiv script-env 0 'from-env' '$ echo $A' run show
check_kiv eval-env 0 'from-env' "" -e 'console.log(process.env.A)'
check_kiv quiet-run 0 '["from-env"]' "" ../show.js A
[ ! -s "$work/quiet-run.err" ] || { echo "quiet-run printed: $(cat "$work/quiet-run.err")"; failures=$((failures + 1)); }
printf 'logLevel = "debug"\n' > kivfig.toml
check_kiv listed-run 0 '["from-env"]' '".env"' ../show.js A
cd "$work"

exit $((failures > 0))
