#!/usr/bin/env bash
# kiv create ./Component.(jsx|tsx): the project around a component file, for each of its three
# forms (plain React; Tailwind, from the classes it uses; shadcn/ui, from its "@/components/ui/"
# imports): the files written with the component's export and the file's name in them, the
# dependencies installed from a local registry (what the file imports, React 19, the type
# packages), the shadcn/ui components added through its package runner, and the development
# server started on the page and answering. A second run writes nothing and still starts the
# server; a file without an export is refused.
source "$KIV_TEST_DIR/../install/install_lib.sh"
# The dev script runs "kiv" from the search path, as in a user's shell.
export PATH="$(dirname "$KIV"):$PATH"
export PORT=0

react='"index.js": "exports.StrictMode = \"strict\"; exports.createElement = function () {};\n", "jsx-runtime.js": "exports.jsx = function () {}; exports.jsxs = exports.jsx; exports.Fragment = \"f\";\n", "jsx-dev-runtime.js": "exports.jsxDEV = function () {}; exports.Fragment = \"f\";\n"'
cat > "$work/packages.json" << JSON
{"react": {"version": "19.0.0", "files": {$react}},
 "react-dom": {"version": "19.0.0", "files": {"index.js": "", "client.js": "exports.createRoot = function () { return { render() {} }; };\\n"}},
 "@types/kiv": {"version": "1.0.0"}, "@types/react": {"version": "19.0.0"}, "@types/react-dom": {"version": "19.0.0"},
 "tailwindcss": {"version": "4.0.0", "style": "index.css", "main": "index.css", "files": {"index.css": "/* utilities */\\n"}},
 "kiv-plugin-tailwind": {"version": "0.1.0", "files": {"index.js": "module.exports = { name: \"tailwind\", setup() {} };\\n"}}, "left-pad": {"version": "1.3.0", "files": {"index.js": "module.exports = (text) => text;\\n"}},
 "tw-animate-css": {"version": "1.0.0"}, "class-variance-authority": {"version": "0.7.0"}, "clsx": {"version": "2.1.0"},
 "tailwind-merge": {"version": "3.0.0"}, "lucide-react": {"version": "0.400.0"},
 "shadcn": {"versions": {"1.0.0": {"bin": {"shadcn": "cli.sh"}, "files": {"cli.sh": "#!/bin/sh\\necho \"\$@\" > shadcn-args.txt\\n"}}},
            "latest": "1.0.0", "tags": {"canary": "1.0.0"}}}
JSON
start_registry "$work/packages.json"
registry="$registry/"
# The package runner installs into a folder of its own under TMPDIR, reading the user's .npmrc.
export HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
printf 'registry=%s\n' "$registry" > "$HOME/.npmrc"

server_pid=
stop_server() { [ -n "$server_pid" ] && kill -- -"$server_pid" 2> /dev/null; server_pid=; }
trap 'stop_server; [ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT

# create <folder> <component>: runs kiv create in its own process group until the dev server
# answers (or the command ends); sets $out, $page (the served page) and $status (ended early).
create() {
  local dir=$1 component=$2
  status=
  page=
  (cd "$dir" && exec setsid "$KIV" create "./$component" > "$work/create.out" 2>&1) &
  server_pid=$!
  for _ in $(seq 100); do
    url=$(grep -o 'http://localhost:[0-9]*/' "$work/create.out" | head -1)
    [ -n "$url" ] && break
    if ! kill -0 "$server_pid" 2> /dev/null; then
      wait "$server_pid"
      status=$?
      server_pid=
      break
    fi
    sleep 0.1
  done
  [ -n "$url" ] && page=$(curl -s "$url")
  stop_server
  out=$(cat "$work/create.out")
}

project() {
  rm -rf "$1" && mkdir -p "$1"
  printf 'registry=%s\n' "$registry" > "$1/.npmrc"
}

# The plain form: a named export, classes that are not Tailwind's, an imported package.
dir=$work/plain
project "$dir"
printf 'import pad from "left-pad";\nexport const helper = 1;\nexport function Card() {\n  return <div className="container mx-auto">{pad("hi", 4)}</div>;\n}\n' > "$dir/Card.jsx"
create "$dir" Card.jsx
[ -z "$status" ] || fail "plain: kiv create ended with $status: $out"
for name in Card.build.ts Card.css Card.html Card.client.tsx package.json; do
  [[ "$out" == *" create  $name"* ]] || fail "plain: no create line for $name: $out"
done
[ ! -e "$dir/kivfig.toml" ] || fail "plain: wrote kivfig.toml"
[[ "$out" == *"Auto-installing 6 detected dependencies"* && "$out" == *"✨ React project configured"* ]] || fail "plain: $out"
grep -q 'import { Card } from "./Card";' "$dir/Card.client.tsx" || fail "plain: the client does not import Card: $(cat "$dir/Card.client.tsx")"
[[ "$page" == *"<title>Card | Powered by Kiv</title>"* ]] || fail "plain: the dev server served: $page"
node -e '
  const p = require(process.argv[1] + "/package.json");
  const want = ["left-pad", "react", "react-dom"], dev = ["@types/kiv", "@types/react", "@types/react-dom"];
  if (p.name !== "react-spa" || JSON.stringify(Object.keys(p.dependencies).sort()) !== JSON.stringify(want)
      || JSON.stringify(Object.keys(p.devDependencies).sort()) !== JSON.stringify(dev)) process.exit(1);
  for (const name of want.concat(dev)) require.resolve(process.argv[1] + "/node_modules/" + name + "/package.json");' "$dir" \
  || fail "plain: package.json or node_modules: $(cat "$dir/package.json"; ls "$dir/node_modules")"
# Again: nothing written, no banner, the server still starts.
create "$dir" Card.jsx
[[ "$out" != *" create "* && "$out" != *"project configured"* ]] || fail "second run wrote files: $out"
[[ "$page" == *"<title>Card | Powered by Kiv</title>"* ]] || fail "second run: the dev server served: $page"

# Tailwind: a default export in src/, Tailwind classes.
dir=$work/tailwind
project "$dir"
mkdir -p "$dir/src"
printf 'export default function Button() {\n  return <button className="p-4 bg-blue-500 rounded">Go</button>;\n}\n' > "$dir/src/Button.tsx"
create "$dir" src/Button.tsx
[ -z "$status" ] || fail "tailwind: kiv create ended with $status: $out"
[[ "$out" == *"✨ React + Tailwind project configured"* ]] || fail "tailwind: $out"
grep -q 'plugins = \["kiv-plugin-tailwind"\]' "$dir/kivfig.toml" && grep -q '@import "tailwindcss";' "$dir/src/Button.css" \
  && grep -q '"dev": "kiv ./src/Button.html"' "$dir/package.json" && grep -q 'import App from "./Button";' "$dir/src/Button.client.tsx" \
  || fail "tailwind: the files: $(ls "$dir" "$dir/src"; cat "$dir/package.json")"
[ -d "$dir/node_modules/tailwindcss" ] && [ -d "$dir/node_modules/kiv-plugin-tailwind" ] || fail "tailwind: not installed: $(ls "$dir/node_modules")"
[[ "$page" == *"Button | Powered by Kiv"* ]] || fail "tailwind: the dev server served: $page"

# shadcn/ui: components imported from "@/components/ui/", added by the shadcn package's runner.
dir=$work/shadcn
project "$dir"
printf 'import { Button } from "@/components/ui/button";\nimport { Card } from "@/components/ui/card";\nexport function Panel() {\n  return <Card><Button>ok</Button></Card>;\n}\n' > "$dir/Panel.tsx"
create "$dir" Panel.tsx
[[ "$out" == *"✨ React + shadcn/ui + Tailwind project configured"* && "$out" == *"Setting up shadcn/ui components"* ]] || fail "shadcn: $out"
[ "$(cat "$dir/shadcn-args.txt" 2> /dev/null)" = "add -y -- button card" ] || fail "shadcn: the runner got: $(cat "$dir/shadcn-args.txt" 2>&1)"
for name in lib/utils.ts index.css styles/globals.css tsconfig.json components.json kivfig.toml; do
  [ -f "$dir/$name" ] || fail "shadcn: no $name"
done
for name in clsx tailwind-merge class-variance-authority lucide-react tw-animate-css tailwindcss; do
  [ -d "$dir/node_modules/$name" ] || fail "shadcn: $name not installed"
done

# No export: refused.
dir=$work/none
project "$dir"
printf 'const x = <div />;\n' > "$dir/Nothing.jsx"
create "$dir" Nothing.jsx
[ "$status" = 1 ] && [[ "$out" == *"No component export found in $dir/Nothing.jsx"* && "$out" == *"export default function MyApp()"* ]] \
  || fail "no export: status $status: $out"
[ ! -e "$dir/package.json" ] || fail "no export: wrote package.json"

[ "$failures" -eq 0 ] || exit 1
echo ok
