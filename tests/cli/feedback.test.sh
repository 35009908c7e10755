#!/usr/bin/env bash
# kiv feedback against a stand-in endpoint on loopback: piped text, files and words, the
# attachment limit, the remembered address, the machine's fields and the project id inside a git
# repository, and the failures (a bad address, no address without a terminal, a failed answer).
set -uo pipefail
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
mkdir -p "$work/endpoint" "$work/home" "$work/project"
python3 "$KIV_TEST_DIR/feedback_server.py" "$work/endpoint" > "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
export KIV_FEEDBACK_URL="http://127.0.0.1:$(cat "$work/port")/feedback" HOME="$work/home" NO_COLOR=1
# No user address from git, and no terminal to ask on (setsid leaves the command without one).
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
unset KIV_INSTALL
feedback() { # [stdin text] -- arguments...
  local input=$1
  shift
  rm -f "$work/endpoint/request.json"
  out=$(cd "$work/project" && printf '%s' "$input" | setsid -w "$KIV" feedback "$@" 2>&1)
  status=$?
}
field() { python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$work/endpoint/request.json" "$1"; }

feedback "the watcher missed a rename" --email me@example.com
[[ $status = 0 && "$out" == *"Feedback sent."*"ID: "*"THANK YOU!"* ]] || fail "piped: $status $out"
[ "$(field message)" = '["the watcher missed a rename"]' ] || fail "piped message: $(field message)"
[ "$(field email)" = '["me@example.com"]' ] || fail "email: $(field email)"
[ "$(field platform)" = '["linux"]' ] || fail "platform: $(field platform)"
[[ "$(field id)" == *"$(printf '%s' "$out" | sed -n 's/^ID: //p')"* ]] || fail "the id shown is not the one sent: $(field id) / $out"
[ "$(field projectId)" = null ] || fail "a projectId outside git: $(field projectId)"
for name in arch kivVersion kivRevision hardwareConcurrency totalMemory availableMemory osRelease localIPSupport; do
  [ "$(field "$name")" != null ] || fail "no $name field"
done

printf 'line one\n' > "$work/project/notes.txt"
head -c $((11 * 1024 * 1024)) /dev/zero > "$work/project/big.bin"
(cd "$work/project" && git init -q && git -c user.email=a@b.c -c user.name=a commit -q --allow-empty -m root)
root=$(cd "$work/project" && git rev-list --max-parents=0 HEAD)
feedback "" --email me@example.com notes.txt it crashed big.bin
[ "$status" = 0 ] || fail "files: $status $out"
[ "$(field message)" = '["it crashed"]' ] || fail "words: $(field message)"
[ "$(field 'files[]')" = '[{"filename": "notes.txt", "size": 9}, {"filename": "big.bin", "size": 10485760}]' ] || fail "files: $(field 'files[]')"
[ "$(field projectId)" = "[\"$root\"]" ] || fail "projectId: $(field projectId), not $root"

# The address given once is kept under KIV_INSTALL and used when none is given.
KIV_INSTALL="$work/install" feedback "first" --email kept@example.com
[ "$(cat "$work/install/feedback" 2> /dev/null)" = kept@example.com ] || fail "the address was not kept: $(cat "$work/install/feedback" 2>&1)"
KIV_INSTALL="$work/install" feedback "second"
[[ $status = 0 && "$(field email)" = '["kept@example.com"]' ]] || fail "the kept address: $status $out $(field email)"

# Failures: label | stdin | expected text | arguments.
failures_table=(
  "a bad address|text|The provided email must include both '@' and '.'.|--email foo"
  "no address|text|Unable to determine email automatically. Pass --email <address>.|"
  "no text|| No feedback provided. Supply text, file paths, or pipe input.|--email me@example.com"
)
for row in "${failures_table[@]}"; do
  IFS='|' read -r label input expected arguments <<< "$row"
  # shellcheck disable=SC2086
  feedback "$input" $arguments
  [[ $status = 1 && "$out" == *"$expected"* ]] || fail "$label: $status $out"
done
echo 500 > "$work/endpoint/status"
feedback "text" --email me@example.com
[[ $status = 1 && "$out" == *"Failed to send feedback (500"*"the service is down"* ]] || fail "a failed answer: $status $out"
echo "kiv feedback: $((${#failures_table[@]} + 5)) cases"
exit $((failures > 0))
