#!/usr/bin/env bash
# package.json scripts as a user runs them: pre and post scripts, passed-through arguments, exit
# codes and signals of the script, the script list and the message for a missing script.
# Outside ctest the library (which moves into a scratch folder) is missing: stop before writing files here.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

cat > package.json <<'JSON'
{
  "name": "shop",
  "version": "1.2.3",
  "config": { "port": 8080, "host": "local" },
  "scripts": {
    "predev": "echo pre $npm_lifecycle_event",
    "dev": "echo dev $npm_package_name@$npm_package_version $npm_package_config_port",
    "postdev": "echo post",
    "prebad": "echo before bad",
    "bad": "exit 7",
    "postbad": "echo never",
    "prestop": "exit 4",
    "stop": "echo never",
    "killed": "kill -TERM $$",
    "quiet": "echo \"\u00e9\\t\" | tr -d '\\\\'"
  }
}
JSON

# pre, main and post in order; arguments go to the main script only, quoted where the shell needs it.
check 0 '$ echo pre $npm_lifecycle_event
pre predev
$ echo dev $npm_package_name@$npm_package_version $npm_package_config_port --port "a b"
dev shop@1.2.3 8080 --port a b
$ echo post
post' run dev --port "a b"
check 0 '$ echo pre $npm_lifecycle_event
pre predev
$ echo dev $npm_package_name@$npm_package_version $npm_package_config_port
dev shop@1.2.3 8080
$ echo post
post' dev
check 0 'pre predev
dev shop@1.2.3 8080 x
post' run --silent dev x

# A failing script ends the chain with its code; a failing pre script stops the main one.
check 7 '$ echo before bad
before bad
$ exit 7
error: script "bad" exited with code 7' run bad
check 4 '$ exit 4
error: script "prestop" exited with code 4' run stop

# A script killed by a signal: kiv ends by the same signal, which the shell reports as 128 + signal.
out=$("$KIV" run killed 2>&1); status=$?
[ "$status" -eq 143 ] && [[ "$out" == *'error: script "killed" was terminated by signal SIGTERM'* ]] \
  || { echo "killed script: $status $out"; failures=$((failures + 1)); }

# Escapes in the JSON text reach the shell decoded.
check 0 'ét' run --silent quiet

# `kiv run` lists the scripts in file order.
out=$("$KIV" run 2>&1); status=$?
[ "$status" -eq 0 ] && [[ "$out" == *"package.json scripts (10 found):"* ]] \
  && [[ "$out" == *'  $ kiv run predev
    echo pre $npm_lifecycle_event

  $ kiv run dev'* ]] \
  || { echo "script list: $status $out" | tail -5; failures=$((failures + 1)); }

# Missing scripts.
check 1 'error: Script not found "nope"' run nope
check 1 'error: Script not found "nope"' nope
check 0 '' run --if-present nope

# An empty scripts object, and a package.json that is not valid JSON.
mkdir empty broken
echo '{"name":"e","scripts":{}}' > empty/package.json
out=$(cd empty && "$KIV" run 2>&1)
[[ "$out" == *'No "scripts" found in package.json.'* ]] || { echo "empty scripts: $out" | tail -3; failures=$((failures + 1)); }
echo '{"scripts":{"dev":"echo x",}' > broken/package.json
(cd broken && check 1 'error: Script not found "dev"' dev) || failures=$((failures + 1))

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
