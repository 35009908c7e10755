#!/usr/bin/env bash
# Scripts across workspace packages: discovery, --filter and --workspaces selection, dependency
# order, the status lines, exit codes and the messages; the status block on a terminal.
# Outside ctest the library (which moves into a scratch folder) is missing: stop before writing files here.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

# Three packages, c depends on b and b on a; they are listed c, b, a so only the dependencies
# give the order (hidden, in a dot directory, depends on c). Pauses would reorder them otherwise.
mkdir -p ws/pkgs/a ws/pkgs/b ws/pkgs/c ws/pkgs/node_modules/x ws/.hidden/d
cd ws
echo '{"name":"root","workspaces":{"packages":["pkgs/*", ".hidden/*"]},"scripts":{"build":"echo root"}}' > package.json
echo '{"name":"pkg-a","scripts":{"prebuild":"sleep 0.3; echo a-pre >> ../../log","build":"echo a >> ../../log","postbuild":"echo a-post >> ../../log"}}' > pkgs/a/package.json
echo '{"name":"pkg-b","dependencies":{"pkg-a":"1"},"scripts":{"build":"sleep 0.2; echo b >> ../../log"}}' > pkgs/b/package.json
echo '{"name":"pkg-c","devDependencies":{"pkg-b":"1","left-pad":"1"},"scripts":{"build":"echo c >> ../../log"}}' > pkgs/c/package.json
echo '{"name":"hidden","dependencies":{"pkg-c":"1"},"scripts":{"build":"echo hidden >> ../../log"}}' > .hidden/d/package.json
echo '{"name":"dep","scripts":{"build":"echo dep >> ../../../log"}}' > pkgs/node_modules/x/package.json

order() { rm -f log; "$KIV" run "$@" >/dev/null 2>&1; echo "$?:$(tr '\n' ' ' < log 2>/dev/null)"; }
want() { [ "$2" = "$3" ] || { echo "$1: got '$2' want '$3'"; failures=$((failures + 1)); }; }

want "--workspaces" "$(order --workspaces build)" "0:a-pre a a-post b c hidden "
want "--filter '*'" "$(order --filter '*' build)" "0:a-pre a a-post b c hidden "
want "--filter pkg-{b,c}" "$(order --filter 'pkg-{b,c}' build)" "0:b c "
want "--filter '!pkg-a'" "$(order --filter '!pkg-a' build)" "0:b c hidden "
want "--filter path" "$(order --filter ./pkgs/c --filter pkg-a build)" "0:c a-pre a a-post "
want "--filter ./pk*" "$(order --filter './pkgs/[bc]' build)" "0:b c "
# b waits for a, but c does not wait for b when b is not selected.
want "unselected dependency" "$(order --filter pkg-a --filter pkg-c build)" "0:c a-pre a a-post "

# A dependency cycle drops the order between packages: a-pre's pause no longer holds b back.
echo '{"name":"pkg-b","dependencies":{"pkg-a":"1"},"scripts":{"build":"echo b >> ../../log"}}' > pkgs/b/package.json
echo '{"name":"pkg-a","dependencies":{"pkg-b":"1"},"scripts":{"prebuild":"sleep 0.3; echo a-pre >> ../../log","build":"echo a >> ../../log"}}' > pkgs/a/package.json
want "cycle" "$(order --filter 'pkg-[ab]' build)" "0:b a-pre a "

# Status lines and prefixed output without a terminal.
echo '{"name":"pkg-b","scripts":{"build":"echo $1; echo","test":"echo out; echo err >&2; exit 3"}}' > pkgs/b/package.json
check 0 'pkg-b build: 
pkg-b build: --port 3000 --flag a"b
pkg-b build: Exited with code 0' --filter pkg-b build --port 3000 --flag 'a"b'
out=$("$KIV" --filter pkg-b test 2>/dev/null); status=$?
want "failing script stdout" "$status:$out" '3:pkg-b test: out
pkg-b test: Exited with code 3'
out=$("$KIV" --filter pkg-b test 2>&1 >/dev/null)
want "failing script stderr" "$out" 'pkg-b test: err'

# Exit codes: the first failing job in order gives the status; a signal gives 128 + signal.
# A failure stops the run: nothing starts after it (a failing pre script holds back the package's
# later scripts); with --no-exit-on-error what depends on it is skipped and the rest goes on.
echo '{"name":"pkg-c","scripts":{"build":"kill -TERM $$"}}' > pkgs/c/package.json
out=$("$KIV" --filter pkg-c build 2>&1); status=$?
want "signalled" "$status:$out" '143:pkg-c build: Signaled with code SIGTERM'
echo '{"name":"pkg-a","scripts":{"prebuild":"exit 2","build":"echo never","postbuild":"echo never"}}' > pkgs/a/package.json
out=$("$KIV" --filter pkg-a build 2>&1); status=$?
want "failing pre script" "$status:$out" '2:pkg-a prebuild: Exited with code 2'
echo '{"name":"pkg-b","dependencies":{"pkg-a":"1"},"scripts":{"build":"echo never","test":"echo out; echo err >&2; exit 3"}}' > pkgs/b/package.json
echo '{"name":"pkg-c","scripts":{"build":"sleep 0.3; echo c"}}' > pkgs/c/package.json
out=$("$KIV" --filter 'pkg-*' --no-exit-on-error build 2>&1); status=$?
want "--no-exit-on-error" "$status:$out" '2:pkg-a prebuild: Exited with code 2
pkg-c build: c
pkg-c build: Exited with code 0'

# Messages.
check 1 "error: Missing 'test' script at '$work/ws/pkgs/a'" run --workspaces test
out=$("$KIV" run --workspaces --if-present test 2>/dev/null); status=$?
want "--if-present skips" "$status:$out" '3:pkg-b test: out
pkg-b test: Exited with code 3'
check 0 '' --workspaces --if-present nothing
check 1 'error: No packages matched the filter' --filter nobody build
check 0 '' --filter nobody --if-present build
check 1 'error: No script name provided' --filter '*'

# Without any "workspaces" declaration every package.json below is a package, the start
# directory's own included with --filter and skipped with --workspaces. Unnamed packages are
# reached only by path.
cd "$work" && mkdir -p plain/sub plain/noname && cd plain
echo '{"name":"top","scripts":{"go":"echo top"}}' > package.json
echo '{"name":"sub","scripts":{"go":"echo sub"}}' > sub/package.json
echo '{"scripts":{"go":"echo anon"}}' > noname/package.json
# The two scripts run at the same time: which packages ran is the point, not their order.
out=$("$KIV" run --filter '*' go 2>/dev/null | grep -v Exited | LC_ALL=C sort | tr '\n' ' ')
want "fallback --filter" "$out" "sub go: sub top go: top "
out=$("$KIV" run --workspaces --if-present go 2>/dev/null | grep -v Exited | tr '\n' ' ')
want "fallback --workspaces" "$out" "sub go: sub "
out=$("$KIV" run --filter ./noname go 2>/dev/null | tr '\n' ' ')
want "unnamed by path" "$out" " go: anon  go: Exited with code 0 "

# A workspace without member packages.
cd "$work" && mkdir lonely && cd lonely
echo '{"name":"l","workspaces":["pkgs/*"],"scripts":{"go":"echo l"}}' > package.json
check 1 'error: No workspace packages have script "go"' run --workspaces go
check 0 '' run --workspaces --if-present go

# A "workspaces" list with a non-string item.
cd "$work" && mkdir bad && cd bad
echo '{"workspaces":["a", 1]}' > package.json
check 1 'error: Failed to parse "workspaces" property: all items must be strings' run --workspaces build

# On a terminal: one block per script, drawn again in place as output comes and scripts end; a
# long output shows its last 10 lines (--elide-lines) after a note; an alias of a member
# ("workspace:t@*") orders as the member does; after a failure the last drawing shows every line.
cd "$work" && mkdir -p term/p/t term/p/u && cd term
echo '{"name":"term","workspaces":["p/*"]}' > package.json
echo '{"name":"t","scripts":{"build":"for i in $(seq 25); do echo line $i; done"}}' > p/t/package.json
echo '{"name":"u","dependencies":{"alias":"workspace:t@*"},"scripts":{"build":"echo u ran"}}' > p/u/package.json
terminal() { # arguments of kiv run; prints what the terminal received
  python3 - "$KIV" "$@" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.environ["NO_COLOR"] = "1"
    os.execv(sys.argv[1], [sys.argv[1], "run"] + sys.argv[2:])
seen = b""
while True:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(str(os.waitstatus_to_exitcode(status)) + "\n" + seen.decode("utf-8", "replace").replace("\r\n", "\n"))
PY
}
drawn=$(terminal --filter '*' build)
last=${drawn##*$'\e[?2026h'}
last=${last%$'\e[?2026l'*}
last=$(printf '%s' "$last" | sed -e 's/\x1b\[[0-9]*[AGK]//g' -e 's/Done in [0-9.]* m\?s/Done/')
want "block form" "${drawn%%$'\n'*}:$last" '0:t build $ for i in $(seq 25); do echo line $i; done
│ [15 lines elided]
│ line 16
│ line 17
│ line 18
│ line 19
│ line 20
│ line 21
│ line 22
│ line 23
│ line 24
│ line 25
└─ Done
u build $ echo u ran
│ u ran
└─ Done'
[[ "$drawn" == *"└─ Waiting for 1 other script(s)"* ]] || { echo "block form: u did not wait for t: $drawn"; failures=$((failures + 1)); }
echo '{"name":"t","scripts":{"build":"for i in $(seq 12); do echo line $i; done; exit 4"}}' > p/t/package.json
drawn=$(terminal --filter '*' --elide-lines 2 build)
last=${drawn##*$'\e[?2026h'}
[ "${drawn%%$'\n'*}" = 4 ] && [[ "$last" == *"│ line 1"$'\n'*"│ line 12"$'\n'"└─ Exited with code 4"* && "$last" != *elided* && "$last" == *"└─ Waiting for 1 other script(s)"* ]] \
  || { echo "block form after a failure: $drawn"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
