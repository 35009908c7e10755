#!/usr/bin/env bash
# kiv init: the plain project's files and package.json members in an empty folder, in folders that
# already hold code or a package.json, the minimal form, the React templates and their flags, and
# the template choice answered from standard input. The install step runs against an unreachable
# registry, so nothing here needs the network.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export HOME="$work/home"
mkdir -p "$HOME"
printf 'registry=http://127.0.0.1:9/\n' > "$HOME/.npmrc"
# No coding assistant on PATH: no rule files.
export KIV_AGENT_RULE_DISABLED=1
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
json() { "$KIV" -e "const p = require('./package.json'); console.log(JSON.stringify($1))"; }

d="$work/My App"
mkdir -p "$d" && cd "$d"
out=$("$KIV" init -y 2>&1)
for f in .gitignore index.ts tsconfig.json README.md package.json; do
  [ -f "$f" ] || fail "init -y wrote no $f"
done
[ "$(wc -c < .gitignore)" -eq 388 ] && [ "$(wc -c < tsconfig.json)" -eq 735 ] || fail "the .gitignore or tsconfig.json text changed"
[ "$(cat index.ts)" = 'console.log("Hello via Kiv!");' ] || fail "index.ts: $(cat index.ts)"
[ "$(json 'p')" = '{"name":"my-app","module":"index.ts","type":"module","private":true,"devDependencies":{"@types/kiv":"latest"},"peerDependencies":{"typescript":"^5"}}' ] \
  || fail "package.json: $(cat package.json)"
[[ "$out" == *"tsconfig.json (for editor autocomplete)"* && "$out" == *"kiv run index.ts"* ]] || fail "init -y output: $out"
grep -q '^# my-app$' README.md && grep -q 'kiv run index.ts' README.md || fail "README.md: $(cat README.md)"

# A folder name with a quote; a folder that holds code but none of the entry names.
d="$work/Bob's App"
mkdir -p "$d" && cd "$d" && echo 'x' > app.jsx
"$KIV" init -y > /dev/null 2>&1
[ "$(json 'p.name')" = '"bob-s-app"' ] || fail "Bob's App: $(json 'p.name')"
[ ! -e index.ts ] && [ "$(json 'p.module')" = "undefined" ] && [ -f tsconfig.json ] || fail "a folder with app.jsx: $(ls -A)"

# index.js present: it is the entry and the config is jsconfig.json.
d="$work/js" && mkdir -p "$d" && cd "$d" && echo 'x' > index.js
"$KIV" init -y > /dev/null 2>&1
[ -f jsconfig.json ] && [ ! -e tsconfig.json ] && [ "$(json 'p.module')" = '"index.js"' ] || fail "index.js: $(ls -A) $(cat package.json)"

# An existing package.json: its main stays the entry, typescript in devDependencies is enough.
d="$work/existing" && mkdir -p "$d/lib" && cd "$d"
printf '{\n  "name": "keep",\n  "main": "lib/x.js",\n  "devDependencies": {"typescript": "^5.4"}\n}\n' > package.json
out=$("$KIV" init < /dev/null 2>&1)
[[ "$out" == *"package.json already exists, configuring existing project"* ]] || fail "the note: $out"
[ "$(json '[p.name, p.main, p.module, p.private, p.peerDependencies, p.devDependencies]')" = '["keep","lib/x.js",null,true,null,{"@types/kiv":"latest","typescript":"^5.4"}]' ] \
  || fail "the edited package.json: $(cat package.json)"
[ -f lib/x.js ] && [ -f jsconfig.json ] || fail "the entry file or jsconfig.json: $(ls -A . lib)"

# A package.json that is no JSON object is kept as it is.
d="$work/broken" && mkdir -p "$d" && cd "$d" && printf '{ not json\n' > package.json
"$KIV" init -y > /dev/null 2>&1 && fail "a broken package.json was accepted"
[ "$(cat package.json)" = "{ not json" ] || fail "the broken package.json was replaced"

# Minimal: the type definitions only.
d="$work/minimal" && mkdir -p "$d" && cd "$d"
"$KIV" init -m > /dev/null 2>&1
[ ! -e .gitignore ] && [ ! -e README.md ] && [ ! -e index.ts ] && [ -f tsconfig.json ] || fail "init -m: $(ls -A)"
[ "$(json 'p')" = '{"devDependencies":{"@types/kiv":"latest"}}' ] || fail "init -m package.json: $(cat package.json)"

# The template choice from standard input: end of input takes the first row (blank).
d="$work/piped" && mkdir -p "$d" && cd "$d"
out=$("$KIV" init < /dev/null 2>&1)
[[ "$out" == *"Select a project template: Blank"* ]] && [ -f index.ts ] && [ "$(json 'p.private')" = "true" ] || fail "init < /dev/null: $out"
d="$work/library" && mkdir -p "$d" && cd "$d"
printf '3My Lib\nsrc/main.ts\n' | "$KIV" init > /dev/null 2>&1
[ "$(json '[p.name, p.module, p.private]')" = '["my-lib","src/main.ts",null]' ] && [ -f src/main.ts ] || fail "the library answers: $(cat package.json)"

# React templates: the flags, the file lists, an existing file skipped, README.md replaced.
cd "$work"
"$KIV" init --react=tailwind tw > /dev/null 2>&1
[ -f tw/build.ts ] && [ "$(cd tw && json 'p.dependencies["tailwindcss"]')" = '"^4.1.11"' ] || fail "--react=tailwind: $(ls -A tw)"
"$KIV" init -r shadcn sc > /dev/null 2>&1
[ -f sc/src/components/ui/button.tsx ] && [ -f sc/components.json ] && [ ! -e shadcn ] || fail "-r shadcn: $(ls -A sc)"
mkdir -p re && printf '{"name": "mine"}\n' > re/package.json && echo old > re/README.md
out=$("$KIV" init -r re 2>&1)
[[ "$out" == *"package.json (already exists, skipping)"* && "$out" == *"New project configured!"* ]] || fail "-r over a project: $out"
grep -q "kiv-react-template" re/README.md && [ "$(cd re && json 'p.name')" = '"mine"' ] || fail "-r: README.md or package.json"
[ -f re/src/index.ts ] && [ -f re/src/frontend.tsx ] && [ -f re/kivfig.toml ] || fail "-r files: $(ls -A re re/src)"
"$KIV" init -- -y > /dev/null 2>&1
[ -f ./-y/package.json ] || fail "init -- -y did not make the folder -y"

# The rule files for coding assistants: claude on PATH, inside Cursor.
d="$work/agents" && mkdir -p "$d/bin" && cd "$d"
printf '#!/bin/sh\n' > bin/claude && chmod +x bin/claude
KIV_AGENT_RULE_DISABLED= PATH="$d/bin:$PATH" "$KIV" init -y > /dev/null 2>&1
[ "$(head -2 CLAUDE.md | tail -1)" = "Default to using Kiv instead of Node.js." ] || fail "CLAUDE.md: $(head -3 CLAUDE.md)"
d="$work/cursor" && mkdir -p "$d" && cd "$d"
KIV_AGENT_RULE_DISABLED= CURSOR_TRACE_ID=1 PATH="$work/agents/bin:$PATH" "$KIV" init -y > /dev/null 2>&1
[ "$(head -1 CLAUDE.md)" = "---" ] && [ -L .cursor/rules/use-kiv-instead-of-node-vite-npm-pnpm.mdc ] || fail "Cursor and claude: $(ls -la .cursor/rules 2>&1)"
echo "kiv init: plain, minimal, existing, piped, library and React projects"
exit $((failures > 0))
