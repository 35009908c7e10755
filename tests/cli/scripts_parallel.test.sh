#!/usr/bin/env bash
# --parallel and --sequential: several scripts at once or in turn, each output line after its
# padded label and " | ", status lines, glob names, workspace packages, exit codes and messages.
# Outside ctest the library (which moves into a scratch folder) is missing: stop before writing files here.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
want() { [ "$2" = "$3" ] || { printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$1" "$2" "$3"; failures=$((failures + 1)); }; }
# Status lines carry times; they become "Done".
stdout_of() { "$KIV" "$@" 2>/dev/null </dev/null; }
statuses_of() { "$KIV" "$@" 2>&1 >/dev/null </dev/null | sed -E 's/Done in [0-9.]+m?s/Done/'; }

cat > package.json <<'JSON'
{
  "name": "proj",
  "scripts": {
    "prebuild": "sleep 0.2; echo prebuild",
    "build": "echo build; printf 'no newline'",
    "test": "echo test",
    "lint": "echo lint",
    "test:unit": "echo unit",
    "test:e2e": "echo e2e",
    "fail": "sleep 0.1; exit 5",
    "late": "sleep 2"
  }
}
JSON

# Sequential: one group after another, pre scripts first; labels padded to the longest.
want "sequential" "$(stdout_of run --sequential build test)" 'build | prebuild
build | build
build | no newline
test  | test'
want "sequential statuses" "$(statuses_of run --sequential build test)" 'build | Done
build | Done
test  | Done'
# Names after "--" are requested names too.
want "after --" "$(stdout_of run --sequential lint test -- build)" 'lint  | lint
test  | test
build | prebuild
build | build
build | no newline'

# Parallel: test does not wait for build's slow pre script.
want "parallel" "$(stdout_of --parallel lint build)" 'lint  | lint
build | prebuild
build | build
build | no newline'

# Glob names in bytewise order; labels are the script names.
want "glob" "$(stdout_of run --sequential 'test:*')" 'test:e2e  | e2e
test:unit | unit'
check 1 'error: No scripts match pattern "nope*"' run --parallel 'nope*'

# A file or command that is not a script runs as a shell command.
want "command" "$(stdout_of run --sequential 'echo hi' test)" 'echo hi | hi
test    | test'

# Exit codes: a failure aborts the others and gives its code; with --no-exit-on-error the rest
# still runs and the first failure's code stays.
out=$("$KIV" run --parallel fail late 2>&1); status=$?
want "abort" "$status:$(echo "$out" | sort)" '5:fail | Exited with code 5
late | Signaled: SIGINT'
out=$("$KIV" run --sequential --no-exit-on-error fail test 2>&1 | sed -E 's/Done in [0-9.]+m?s/Done/'); status=${PIPESTATUS[0]}
want "no exit on error" "$status:$out" '5:fail | Exited with code 5
test | test
test | Done'
echo '{"scripts":{"k":"kill -TERM $$"}}' > k.json
mkdir sig && mv k.json sig/package.json
out=$(cd sig && "$KIV" run --parallel k 2>&1); status=$?
want "signal" "$status:$out" '143:k | Signaled: SIGTERM'

# Messages.
check 1 'error: --parallel and --sequential cannot be used together' run --parallel --sequential
check 1 'error: --parallel/--sequential requires at least one script name' run --parallel
mkdir bare && (cd bare && check 1 'error: Cannot use glob pattern "t*" without package.json scripts' run --parallel 't*')

# Workspace packages: labels package:script, packages in label order.
mkdir -p ws/packages/zeta ws/packages/app-b ws/packages/app-a ws/packages/tool
cd ws
echo '{"name":"ws","workspaces":["packages/*"]}' > package.json
echo '{"name":"app-b","scripts":{"dev":"echo b-dev"}}' > packages/app-b/package.json
echo '{"name":"app-a","scripts":{"predev":"echo a-predev","dev":"echo a-dev"}}' > packages/app-a/package.json
echo '{"name":"zeta","scripts":{"dev":"echo z-dev"}}' > packages/zeta/package.json
echo '{"name":"tool","scripts":{"build":"echo tool"}}' > packages/tool/package.json
mkdir packages/anon && echo '{"scripts":{"dev":"echo anon"}}' > packages/anon/package.json
want "filter" "$(stdout_of run --sequential --filter 'app*' dev)" 'app-a:dev | a-predev
app-a:dev | a-dev
app-b:dev | b-dev'
check 1 'error: Missing "dev" script in package "tool"' run --parallel --workspaces dev
want "if-present" "$(stdout_of run --sequential --workspaces --if-present dev)" 'app-a:dev | a-predev
app-a:dev | a-dev
app-b:dev | b-dev
zeta:dev  | z-dev'
check 1 'error: No packages matched the filter' run --parallel --filter nobody dev
check 0 '' run --parallel --filter nobody --if-present dev
check 1 'error: No workspace packages have matching scripts' run --parallel --workspaces 'x*'
check 0 '' run --parallel --workspaces --if-present 'x*'
# A package without a name is labelled by its directory and reached by path.
want "unnamed" "$(stdout_of run --parallel --filter ./packages/anon dev)" 'packages/anon:dev | anon'

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
