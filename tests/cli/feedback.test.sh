#!/usr/bin/env bash
# kiv feedback against a stand-in endpoint on loopback: piped text, files and words, the
# attachment limit, the remembered address, the machine's fields and the project id inside a git
# repository, the questions on a terminal (tmux), and the failures (a bad address, no address
# without a terminal, a failed answer, Ctrl-C).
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
KIV_FEEDBACK_URL=http://127.0.0.1:9/feedback feedback "text" --email me@example.com
[[ $status = 1 && "$out" == *"Unexpected error while sending feedback: Unable to connect"* ]] || fail "no endpoint: $status $out"
echo 500 > "$work/endpoint/status"
feedback "text" --email me@example.com
[[ $status = 1 && "$out" == *"Failed to send feedback (500"*"the service is down"* ]] || fail "a failed answer: $status $out"

# On a terminal (tmux): the address is asked for (a bad answer asks again), then the message, where
# Alt+Enter starts a new line and Enter sends; Ctrl-C at a question ends with status 130.
if command -v tmux > /dev/null; then
  # Each case gets a tmux server on a socket of its own: kill-server returns before the old server
  # has gone, and a new session on the same socket can reach the dying server.
  socket=
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null; for s in "$work"/tmux.*.sock; do tmux -S "$s" kill-server 2> /dev/null; done; rm -rf "$work"' EXIT
  mkdir -p "$work/asked"
  rm -f "$work/endpoint/status"
  screen() { tmux -S "$socket" capture-pane -p -t ui 2> /dev/null | sed -e 's/ *$//' -e '/^$/d'; }
  wait_for() {
    for _ in $(seq 200); do
      screen | grep -qF -- "$1" && return 0
      sleep 0.1
    done
    fail "the screen never showed \"$1\": $(screen)"
    return 1
  }
  asked() { # case name: kiv feedback in a fresh tmux server, its exit code in <case>.code
    [ -n "$socket" ] && tmux -S "$socket" kill-server 2> /dev/null
    socket="$work/tmux.$1.sock"
    rm -f "$work/endpoint/request.json" "$work/asked/$1.code"
    tmux -S "$socket" new-session -d -x 100 -y 20 -s ui \
      "cd '$work/asked' && '$KIV' feedback; echo \$? > '$work/asked/$1.code'; sleep 600"
  }
  wait_code() {
    for _ in $(seq 200); do [ -s "$work/asked/$1.code" ] && return 0; sleep 0.1; done
    fail "$1: kiv feedback did not end: $(screen)"
    return 1
  }
  asked answered
  wait_for "? Email:"
  tmux -S "$socket" send-keys -t ui "nobody" Enter
  wait_for "Please provide a valid email address"
  tmux -S "$socket" send-keys -t ui "me@example.com" Enter
  wait_for "Share your feedback"
  # Alt+Enter reaches the program as ESC CR in one read, as a terminal sends it.
  tmux -S "$socket" send-keys -t ui -l $'first line\e\rsecond'
  wait_for "> second"
  tmux -S "$socket" send-keys -t ui Enter
  wait_code answered && {
    expected='? Email: nobody
Please provide a valid email address containing "@" and ".".
? Email: me@example.com
? Share your feedback with Kiv'"'"'s team (Enter to send, Shift+Enter for a newline)
> first line
> second
✔ Feedback sent.'
    [[ "$(screen)" == "$expected"* ]] || fail "asked: the screen differs:
$(diff <(printf '%s\n' "$expected") <(screen))"
    [ "$(cat "$work/asked/answered.code")" = 0 ] || fail "asked: exit $(cat "$work/asked/answered.code")"
    [ "$(field message)" = '["first line\nsecond"]' ] || fail "asked: message $(field message)"
    [ "$(field email)" = '["me@example.com"]' ] || fail "asked: email $(field email)"
  }
  asked cancelled
  wait_for "? Email:"
  tmux -S "$socket" send-keys -t ui C-c
  wait_code cancelled && {
    [ "$(cat "$work/asked/cancelled.code")" = 130 ] || fail "Ctrl-C: exit $(cat "$work/asked/cancelled.code"): $(screen)"
    [ ! -e "$work/endpoint/request.json" ] || fail "Ctrl-C: feedback was sent"
  }
  # Keys typed ahead, in one read: the address, then the message; the question after the address
  # starts with what was typed past its Enter.
  asked ahead
  wait_for "? Email:"
  tmux -S "$socket" send-keys -t ui -l $'ahead@example.com\rone\e\rtwo\r'
  wait_code ahead && {
    [ "$(cat "$work/asked/ahead.code")" = 0 ] || fail "typed ahead: exit $(cat "$work/asked/ahead.code"): $(screen)"
    [ "$(field message)" = '["one\ntwo"]' ] || fail "typed ahead: message $(field message)"
    [ "$(field email)" = '["ahead@example.com"]' ] || fail "typed ahead: email $(field email)"
  }
fi
echo "kiv feedback: $((${#failures_table[@]} + 7)) cases"
exit $((failures > 0))
