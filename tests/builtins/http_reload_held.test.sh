# A node:http server under `kiv --watch` whose writer threads hold bytes of an answer (its reader
# reads nothing yet) when a file change re-executes the process: the reload waits (a second at most)
# until they are sent, so the reader gets every byte the server's writes put out, as it gets what
# the kernel held. With every send on a writer (KIV_SEND_OFFLOAD_ALWAYS=1), as the loop decides,
# and with none.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
cp "$KIV_TEST_DIR/http_reload_held.cjs" .
reload_case() {
  local name=$1; shift
  rm -f port.txt accepted.txt reloaded.txt
  printf '// first\n' > http_reload_dep.js
  env "$@" "$KIV" --watch http_reload_held.cjs > "$name.server.out" 2> "$name.server.err" < /dev/null &
  local pid=$!
  local _
  for _ in $(seq 600); do [ -s port.txt ] && break; sleep 0.1; done
  local got
  got=$(timeout 60 "$KIV" http_reload_held.cjs read "$(cat port.txt)" 2>&1)
  wait_for_lines "$name.server.out" 1
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  local want="the reader got every byte written before the reload: true"
  if [ "$got" != "$want" ] || [ "$(cat "$name.server.out")" != "run after the reload" ]; then
    printf '%s:\n--- reader:\n%s\n--- server:\n%s\n%s\n' "$name" "$got" "$(cat "$name.server.out")" "$(cat "$name.server.err")"
    failures=$((failures + 1))
  fi
}
reload_case always KIV_SEND_OFFLOAD_ALWAYS=1
reload_case busy KIV_SEND_OFFLOAD_ALWAYS=0
reload_case on_loop KIV_SEND_THREADS=0
exit $((failures > 0))
