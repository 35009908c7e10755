#!/usr/bin/env bash
# The candidate lists of `kiv getcompletes`: scripts without their pre/post twins (r), runnable files of
# the directory (j), scripts with descriptions and the description limit (z), and the separator of fish.
set -uo pipefail
if [ -z "${KIV:-}" ]; then
  echo "run through ctest (KIV is not set)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset SHELL MAX_DESCRIPTION_LEN
failures=0

# expect <name> <wanted output> <environment assignments...> -- <getcompletes arguments...>
expect() {
  local name=$1 want=$2
  shift 2
  local assignments=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do assignments+=("$1"); shift; done
  shift
  local out
  out=$(env "${assignments[@]}" "$KIV" getcompletes "$@" 2>&1)
  if [ "$out" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$out" "$want"
    failures=$((failures + 1))
  fi
}

cat > package.json <<'EOF'
{
  "scripts": {
    "prebuild": "rm -rf dist",
    "build": "NODE_OPTIONS=\"--max-old-space-size=8192 --trace-warnings\" webpack --mode production --progress",
    "prettier": "prettier --write .",
    "postinstall": "patch-package",
    "postprettier": "echo done"
  }
}
EOF
expect scripts "build
postinstall
prettier" -- r
expect descriptions "build	webpack --mode produ
postinstall	patch-package
prettier	prettier --write ." -- z
expect names_only "build
postinstall
prettier" MAX_DESCRIPTION_LEN=0 -- z
expect minus_zero "build
postinstall
prettier" MAX_DESCRIPTION_LEN=-0 -- z
expect underscore_limit "build	webpack --
postinstall	patch-pack
prettier	prettier -" MAX_DESCRIPTION_LEN=1_0 -- z
expect negative_is_default "build	webpack --mode produ
postinstall	patch-package
prettier	prettier --write ." MAX_DESCRIPTION_LEN=-5 -- z
expect fish "build postinstall prettier" SHELL=/usr/local/bin/fish/ -- r

# Runnable files: plain scripts only; hidden, configuration and declaration files and directories are not.
touch plain.ts app.jsx .hidden.ts vite.config.ts types.d.ts lib.d.mts old.d.cts.bak notes.txt Makefile
mkdir dir.js
expect runnable "app.jsx
plain.ts" -- j

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
