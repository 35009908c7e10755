#!/usr/bin/env bash
# The crash handler, driven through kiv's internal crash probes. Uploads are turned off with the
# settings the report honours, and curl on PATH is a stub that only records its arguments, so
# nothing ever leaves the machine.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/curl" <<STUB
#!/bin/sh
printf '%s\n' "\$@" > "$work/curl-args.tmp" && mv "$work/curl-args.tmp" "$work/curl-args"
STUB
chmod +x "$work/bin/curl"
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$work/err"; exit 1; }

probe() {   # probe NAME [env assignments...]: runs it, leaves stderr in $work/err, sets $status
    local name=$1; shift
    rm -f "$work/curl-args"
    (cd "$work" && env -u KIV_CRASH_REPORT_URL -u DO_NOT_TRACK -u HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET \
        -u FORCE_COLOR PATH="$work/bin:/usr/bin:/bin" KIV_ENABLE_CRASH_REPORTING=0 "$@" \
        "$KIV" internal-for-testing "crash_handler.$name" >"$work/out" 2>"$work/err") 2>/dev/null
    status=$?
}
# The upload runs in a child the crash path does not wait for: give it time on a loaded machine.
# The stub writes its file whole (rename), so a file that exists is complete.
await_upload() { for _ in $(seq "$1"); do [ -e "$work/curl-args" ] && break; sleep 0.05; done; }
has() { grep -qF -- "$1" "$work/err" || fail "missing: $1"; }
lacks() { ! grep -qF -- "$1" "$work/err" || fail "unexpected: $1"; }

# A segmentation fault: banner, panic line with the fault address, summary, link; death by SIGTRAP.
probe segfault
[ "$status" -eq 133 ] || fail "segfault: status $status, expected 133 (SIGTRAP)"
[ "$(head -n1 "$work/err")" = "$(printf '=%.0s' {1..60})" ] || fail "first line is not 60 '='"
has "Kiv canary v"
has "Linux Kernel v"
has 'Args: "'
has '"internal-for-testing" "crash_handler.segfault"'
has "Elapsed: "
has "RSS: "
has "panic(main thread): Segmentation fault at address 0xDEADBEEF"
has "oh no: Kiv has crashed. This indicates a bug in Kiv, not your code."
has "please file a GitHub issue using the link below:"
grep -qE '^ https://crash-report\.kiv\.invalid/[0-9]+\.[0-9]+\.[0-9]+/L_2[0-9a-f]{7}[A-Za-z0-9+/_]+A2[A-Za-z0-9+/]+$' "$work/err" || fail "link line"
lacks "multiple threads"
[ ! -e "$work/curl-args" ] || fail "uploaded although KIV_ENABLE_CRASH_REPORTING=0"

# A panic with its message; the link carries the compressed message after the reason digit 0.
probe panic
[ "$status" -eq 133 ] || fail "panic: status $status"
has "panic(main thread): invoked crashByPanic() handler"
grep -qE '^ https://.*A0[A-Za-z0-9+/]+$' "$work/err" || fail "panic link"

# Out of memory: no panic line, its own summary, reason digit 9.
probe outOfMemory
[ "$status" -eq 133 ] || fail "outOfMemory: status $status"
lacks "panic"
has "oh no: Kiv has run out of memory."
grep -qE '^ https://.*A9$' "$work/err" || fail "out-of-memory link"

# The top-level error exit: message and exit code 1, no crash report.
probe rootError
[ "$status" -eq 1 ] || fail "rootError: status $status"
[ "$(cat "$work/err")" = "error: An internal error occurred (Test)" ] || fail "rootError message"

# Raising past the crash handler: death by SIGSEGV and no report.
probe raiseIgnoringPanicHandler
[ "$status" -eq 139 ] || fail "raiseIgnoringPanicHandler: status $status"
lacks "====="

# Two threads panicking at once: one banner and summary, one second-thread report, one trap.
probe concurrentPanic
[ "$status" -eq 133 ] || fail "concurrentPanic: status $status"
[ "$(grep -c '^=====' "$work/err")" -eq 1 ] || fail "more than one banner"
[ "$(grep -c '^oh no: multiple threads are crashing$' "$work/err")" -eq 1 ] || fail "second-thread header"
[ "$(grep -c '^panic: concurrent crash probe$' "$work/err")" -eq 2 ] || fail "two panic lines without (main thread)"
[ "$(grep -c '^ https://' "$work/err")" -eq 2 ] || fail "two link lines"

# Colours: the panic line and the link line carry their escape sequences.
probe segfault FORCE_COLOR=1
has $'\e[31mpanic\e[0m\e[2m(main thread): \e[0mSegmentation fault'
has $'\e[36m https://'

# Upload settings, with the curl stub standing in for the network.
probe segfault KIV_CRASH_REPORT_URL=
[ "$status" -eq 133 ] || fail "empty url: status $status"
grep -qE '^ /[0-9]+\.[0-9]+\.[0-9]+/L_2' "$work/err" || fail "an empty KIV_CRASH_REPORT_URL starts the link with /"
[ ! -e "$work/curl-args" ] || fail "uploaded with an empty KIV_CRASH_REPORT_URL"

probe segfault KIV_CRASH_REPORT_URL=http://127.0.0.1:9/report///
grep -qE '^ http://127\.0\.0\.1:9/report/[0-9]+\.' "$work/err" || fail "trailing slashes of the base"
await_upload 200
[ -e "$work/curl-args" ] || fail "KIV_CRASH_REPORT_URL set: no upload started"
[ "$(sed -n 1p "$work/curl-args")" = "-fsSL" ] || fail "curl flags"
link=$(grep -E '^ http://127' "$work/err" | sed 's/^ //')
[ "$(sed -n 2p "$work/curl-args")" = "$link/ack" ] || fail "curl url: $(sed -n 2p "$work/curl-args")"

# Without KIV_ENABLE_CRASH_REPORTING the telemetry decision rules; the stub shows what would be sent.
undecided() {
    rm -f "$work/curl-args"
    (cd "$work" && env -u KIV_CRASH_REPORT_URL -u KIV_ENABLE_CRASH_REPORTING -u DO_NOT_TRACK \
        -u HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET PATH="$work/bin:/usr/bin:/bin" "$@" \
        "$KIV" internal-for-testing crash_handler.segfault >"$work/out" 2>"$work/err") 2>/dev/null
}
undecided
await_upload 200
[ "$(sed -n 2p "$work/curl-args" 2>/dev/null)" = "$(grep -E '^ https://' "$work/err" | sed 's/^ //')/ack" ] \
    || fail "undecided telemetry without DO_NOT_TRACK uploads (to the stub)"
for setting in DO_NOT_TRACK=1 HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET=; do
    undecided "$setting"
    await_upload 20
    [ ! -e "$work/curl-args" ] || fail "uploaded with $setting"
done
undecided DO_NOT_TRACK=1 KIV_ENABLE_CRASH_REPORTING=1
await_upload 200
[ -e "$work/curl-args" ] || fail "KIV_ENABLE_CRASH_REPORTING=1 uploads despite DO_NOT_TRACK"
echo ok
