#!/usr/bin/env bash
# Scripts across workspace packages: discovery, --filter and --workspaces selection, dependency
# order, the status lines, exit codes and the messages.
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
check 0 'pkg-b: 
pkg-b: --port 3000 --flag a"b
pkg-b build: Exited with code 0' --filter pkg-b build --port 3000 --flag 'a"b'
out=$("$KIV" --filter pkg-b test 2>/dev/null); status=$?
want "failing script stdout" "$status:$out" '3:pkg-b: out
pkg-b test: Exited with code 3'
out=$("$KIV" --filter pkg-b test 2>&1 >/dev/null)
want "failing script stderr" "$out" 'pkg-b: err'

# Exit codes: the first failing job in order gives the status; a signal gives 128 + signal.
# A failing pre script does not hold back the package's later scripts here.
echo '{"name":"pkg-c","scripts":{"build":"kill -TERM $$"}}' > pkgs/c/package.json
out=$("$KIV" --filter pkg-c build 2>&1); status=$?
want "signalled" "$status:$out" '143:pkg-c build: Signaled with code SIGTERM'
echo '{"name":"pkg-a","scripts":{"prebuild":"exit 2","build":"echo never","postbuild":"echo never"}}' > pkgs/a/package.json
out=$("$KIV" --filter pkg-a build 2>&1); status=$?
want "failing pre script" "$status:$out" '2:pkg-a prebuild: Exited with code 2
pkg-a: never
pkg-a build: Exited with code 0
pkg-a: never
pkg-a postbuild: Exited with code 0'

# Messages.
check 1 "error: Missing 'test' script at '$work/ws/pkgs/a'" run --workspaces test
out=$("$KIV" run --workspaces --if-present test 2>/dev/null); status=$?
want "--if-present skips" "$status:$out" '3:pkg-b: out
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
want "fallback --filter" "$out" "sub: sub top: top "
out=$("$KIV" run --workspaces --if-present go 2>/dev/null | grep -v Exited | tr '\n' ' ')
want "fallback --workspaces" "$out" "sub: sub "
out=$("$KIV" run --filter ./noname go 2>/dev/null | tr '\n' ' ')
want "unnamed by path" "$out" ": anon  go: Exited with code 0 "

# A workspace without member packages.
cd "$work" && mkdir lonely && cd lonely
echo '{"name":"l","workspaces":["pkgs/*"],"scripts":{"go":"echo l"}}' > package.json
check 1 'error: No workspace packages have script "go"' run --workspaces go
check 0 '' run --workspaces --if-present go

# A "workspaces" list with a non-string item.
cd "$work" && mkdir bad && cd bad
echo '{"workspaces":["a", 1]}' > package.json
check 1 'error: Failed to parse "workspaces" property: all items must be strings' run --workspaces build

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
