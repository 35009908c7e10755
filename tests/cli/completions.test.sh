#!/usr/bin/env bash
# `kiv getcompletes <mode>`: the candidates the shell completion scripts offer.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset SHELL MAX_DESCRIPTION_LEN
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

words="add
build
create
discord
info
install
kiv
link
pm
remove
repl
run
test
unlink
update
upgrade
x"
[ "$("$KIV" getcompletes)" = "$words" ] || fail "command list: $("$KIV" getcompletes | tr '\n' ' ')"
for mode in x bb a "a b"; do
  out=$("$KIV" getcompletes $mode); status=$?
  [ "$status" -eq 0 ] && [ -z "$out" ] || fail "mode '$mode' printed: $out ($status)"
done

# Script files of the directory: declaration files, configuration files and hidden files are left out.
touch index.ts vite.config.ts types.d.ts .hidden.js notes.txt App.jsx
[ "$("$KIV" getcompletes j)" = "App.jsx
index.ts" ] || fail "script files: $("$KIV" getcompletes j | tr '\n' ' ')"

# Executables of node_modules/.bin here and in the parents, once each.
mkdir -p node_modules/.bin sub/node_modules/.bin
for tool in tsc vite; do printf '#!/bin/sh\n' > node_modules/.bin/$tool; chmod +x node_modules/.bin/$tool; done
printf '#!/bin/sh\n' > sub/node_modules/.bin/tsc; chmod +x sub/node_modules/.bin/tsc
touch node_modules/.bin/not-executable
cd sub
[ "$("$KIV" getcompletes b)" = "tsc
vite" ] || fail "executables: $("$KIV" getcompletes b | tr '\n' ' ')"
out=$("$KIV" getcompletes)
[[ "$out" == *$'test\ntsc\nunlink'* ]] && [[ "$out" == *$'upgrade\nvite\nx' ]] || fail "commands and executables: $(tr '\n' ' ' <<<"$out")"
[ "$(SHELL=/usr/bin/fish "$KIV" getcompletes b)" = "tsc vite" ] || fail "fish separator: $(SHELL=/usr/bin/fish "$KIV" getcompletes b)"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
