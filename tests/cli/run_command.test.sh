#!/usr/bin/env bash
# `kiv <target>` and `kiv run <target>`: files, project executables, system executables and the
# messages when nothing can run.
# Outside ctest the library (which moves into a scratch folder) is missing: stop before writing files here.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

# Script files run; for other files that exist the kind of file names what is missing.
mkdir -p src dir
echo 'console.log(1)' > src/app.ts
echo 'echo hi' > task.sh
echo '# title' > README.md
check 0 "1" ./src/app.ts
check 0 "1" src/app.ts
check 0 "1" "$work/src/app.ts"
check 0 "1" run src/../src/app.ts
check 0 "1" run ./src/app.ts --flag=value -- more
check 0 "hi" ./task.sh
# A Markdown file is shown, not run (tests/markdown/viewer for the terminal).
check 0 "title
=====" ./README.md
check 0 "title
=====" run README.md
# "-" runs standard input (empty here) as a program; piped programs: integration/main_road_options.
check 0 "" -

# Nothing to run: the message depends on the name.
check 1 'error: Module not found "./missing.js"' ./missing.js
check 1 'error: Module not found "/nonexistent/x"' /nonexistent/x
check 1 'error: Module not found "./dir"' ./dir
check 1 'error: Module not found ".."' ..
check 1 'error: Module not found "foo.json"' foo.json
check 1 'error: File not found "foo.xyz"' foo.xyz
check 1 'error: Script not found "foo"' foo
check 1 'error: Script not found "foo"' run foo
check 1 'error: Module not found "dir\file.js"' 'dir\file.js'
check 0 "" --if-present foo
# A file found by its exact path that no loader can run, and lockfiles.
touch style.css yarn.lockb .lockb
check 1 "error: Cannot run \"$work/style.css\"
note: Kiv cannot run css files directly" style.css
check 1 "lockfile not found: $work/yarn.lockb" yarn.lockb
check 0 "" .lockb
check 0 "" --if-present foo.xyz

# An entry file of any other extension runs as CommonJS JavaScript, as node runs it; in a package of
# "type": "module" only a file without an extension runs (as a module), the others are refused. An
# HTML page is never run as a script in either: it is served.
mkdir -p ext/plain ext/module
echo '{"type":"module"}' > ext/module/package.json
for name in a.weird a a.txt a.cjsx a.html; do
  for dir in plain module; do echo 'console.log(this === undefined ? "module" : "commonjs")' > "ext/$dir/$name"; done
done
entry_cases=(
  "./ext/plain/a.weird|0|commonjs|"
  "ext/plain/a.weird|0|commonjs|"
  "./ext/plain/a|0|commonjs|"
  "./ext/plain/a.txt|0|commonjs|"
  "./ext/plain/a.cjsx|0|commonjs|"
  "./ext/module/a|0|module|"
  "./ext/module/a.weird|1||ERR_UNKNOWN_FILE_EXTENSION"
  "./ext/module/a.txt|1||Unknown file extension \".txt\" for $work/ext/module/a.txt"
  "./ext/module/a.cjsx|1||Unknown file extension \".cjsx\" for $work/ext/module/a.cjsx"
)
for entry in "${entry_cases[@]}"; do
  IFS='|' read -r target code out err <<<"$entry"
  check_kiv "entry${target//[\/.]/_}" "$code" "$out" "$err" "$target"
done
# An HTML entry is a page for the HTML file server (its help here, so that nothing stays serving).
for dir in plain module; do
  out=$(timeout "$check_timeout" "$KIV" "./ext/$dir/a.html" --help 2>&1 </dev/null); status=$?
  [ "$status" -eq 0 ] && [[ "$out" == "kiv v"*" (html)"*"Usage: kiv [...html-files] [options]"* ]] \
    || { echo "HTML entry in $dir: $status $out" | head -3; failures=$((failures + 1)); }
done

# Bad flags of the run command.
out=$("$KIV" run -Q x 2>&1); status=$?
[ "$status" -eq 1 ] && [ "$(head -1 <<<"$out")" = "error: Invalid Argument '-Q'" ] && [[ "$out" == *"Usage: kiv run [flags]"* ]] \
  || { echo "bad short flag: $status $out" | head -3; failures=$((failures + 1)); }
out=$("$KIV" run --silent=yes x 2>&1); status=$?
[ "$status" -eq 1 ] && [ "$(head -1 <<<"$out")" = "error: The argument '--silent' does not take a value." ] \
  || { echo "value for a flag: $status $out" | head -3; failures=$((failures + 1)); }
out=$("$KIV" run --elide-lines 2>&1); status=$?
[ "$status" -eq 1 ] && [ "$(head -1 <<<"$out")" = "error: The argument '--elide-lines' requires a value but none was supplied." ] \
  || { echo "missing value: $status $out" | head -3; failures=$((failures + 1)); }

# Project executables: node_modules/.bin of the working directory and its parents come first in
# PATH; `kiv <name>` runs only those, `kiv run <name>` any on PATH.
mkdir -p project/node_modules/.bin project/packages/web
cat > project/node_modules/.bin/tool <<'EOF'
#!/bin/sh
printf 'args:'
for a in "$@"; do printf ' [%s]' "$a"; done
printf '\ncommand=%s\n' "$npm_command"
case "$PATH" in
  "$PWD/node_modules/.bin:"*"$(dirname "$PWD")/node_modules/.bin:"*) echo "path ok" ;;
  *) echo "path: $PATH" ;;
esac
exit "${TOOL_EXIT:-0}"
EOF
chmod +x project/node_modules/.bin/tool
cd project/packages/web
check 0 "args: [a] [b c] [--flag=value]
command=run-script
path ok" tool a "b c" --flag=value
check 0 "args: [--x] [-y]
command=run-script
path ok" run tool -- --x -y
out=$(TOOL_EXIT=3 "$KIV" tool 2>&1 >/dev/null); status=$?
[ "$status" -eq 3 ] && [ "$out" = 'error: "tool" exited with code 3' ] || { echo "exit code of a tool: $status $out"; failures=$((failures + 1)); }
out=$(TOOL_EXIT=3 "$KIV" --silent tool 2>&1 >/dev/null); status=$?
[ "$status" -eq 3 ] && [ -z "$out" ] || { echo "silent tool: $status $out"; failures=$((failures + 1)); }
out=$(TOOL_EXIT=130 "$KIV" tool 2>&1 >/dev/null); status=$?
[ "$status" -eq 130 ] && [ "$out" = 'error: Failed to run "tool" due to exit code 130' ] || { echo "exit 130: $status $out"; failures=$((failures + 1)); }
check 1 'error: Script not found "ls"' ls
check 0 "/" run ls -d /
check 1 'error: "test" exited with code 1
note: a package.json script "test" was not found' run test
# A child ended by a signal ends kiv by the same signal.
printf '#!/bin/sh\nkill -TERM $$\n' > "$work/project/node_modules/.bin/dies"
chmod +x "$work/project/node_modules/.bin/dies"
out=$("$KIV" dies 2>&1); status=$?
[ "$status" -eq 143 ] && [ "$out" = 'error: Failed to run "dies" due to signal SIGTERM' ] || { echo "signalled tool: $status $out"; failures=$((failures + 1)); }
# A signal sent to kiv while it waits reaches the child.
"$KIV" run sleep 30 2>"$work/sleep.err" &
pid=$!
for _ in $(seq 100); do pgrep -P "$pid" sleep >/dev/null && break; sleep 0.05; done
kill -TERM "$pid"
wait "$pid"; status=$?
[ "$status" -eq 143 ] && [ "$(cat "$work/sleep.err")" = 'error: Failed to run "sleep" due to signal SIGTERM' ] \
  || { echo "forwarded SIGTERM: $status $(cat "$work/sleep.err")"; failures=$((failures + 1)); }
cd "$work"

# npm variables reach the child; an inherited user agent is kept.
printf '#!/bin/sh\necho "$npm_config_user_agent|$npm_config_local_prefix|$npm_package_json"\n' > project/node_modules/.bin/env-tool
chmod +x project/node_modules/.bin/env-tool
echo '{"name":"p","scripts":{"dev":"echo dev"}}' > project/package.json
(cd project && CI=false check 0 "kiv/$("$KIV" --version) npm/? node/v24.3.0 linux x64|$work/project|$work/project/package.json" env-tool)
# Under a known CI service the agent names it, as npm's does.
(cd project && CI=true GITLAB_CI=true check 0 "kiv/$("$KIV" --version) npm/? node/v24.3.0 linux x64 ci/gitlab-ci|$work/project|$work/project/package.json" env-tool)
(cd project && npm_config_user_agent=mine check 0 "mine|$work/project|$work/project/package.json" env-tool)
# The scripts of the package.json are listed and run.
out=$(cd project && "$KIV" run 2>&1); status=$?
[ "$status" -eq 0 ] && [[ "$out" == *"Usage: kiv run"* ]] && [[ "$out" == *"package.json scripts (1 found):"* ]] \
  || { echo "kiv run with a package.json: $status $out" | tail -3; failures=$((failures + 1)); }
(cd project && check 0 '$ echo dev
dev' dev)

# Calls of other package managers in scripts run through kiv, found even when kiv is not on PATH;
# yarn's own commands and the last word are left to yarn.
mkdir -p nested
cat > nested/package.json << 'JSON'
{"name": "nested", "scripts": {"outer": "npm run middle", "middle": "yarn inner ", "inner": "echo inner ran"}}
JSON
out=$(cd nested && env -i HOME="$HOME" PATH=/usr/bin:/bin "$KIV" run outer 2>&1 </dev/null); status=$?
[ "$status" -eq 0 ] && [ "$out" = '$ kiv run middle
$ kiv run inner 
$ echo inner ran
inner ran' ] || { echo "nested package-manager calls: $status $out"; failures=$((failures + 1)); }

# A file run sees the process environment, as a path and as a name.
echo 'console.log(process.env.KIV_TEST_VALUE)' > env_probe.js
for target in ./env_probe.js env_probe.js; do
  out=$(KIV_TEST_VALUE=seven "$KIV" "$target" 2>&1 </dev/null); status=$?
  [ "$status" -eq 0 ] && [ "$out" = "seven" ] || { echo "environment of $target: $status $out"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
