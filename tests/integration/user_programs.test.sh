# Programs as a user writes them, each run under kiv and under node with the same files: an express
# app with a JSON API, a static folder and a WebSocket endpoint (ws) driven by fetch and ws from a
# second process, a worker pool, a command-line tool (fs, crypto, git, a table), react-dom/server
# rendering to a string and streaming HTML, and typescript's
# tsc compiling a small project with a type error. Each must print what node prints and exit as
# node does. express comes from the npm packages, react and typescript from the fixture packages
# (scripts/setup installs both). And a Kiv.serve app (kiv only) streaming a file, server-sent events
# and an upload, with its output fixed here.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

packages=${KIV_NPM_PACKAGES_DIR:-}/node_modules
fixtures=${KIV_NPM_FIXTURES_DIR:-}/node_modules
if [ ! -d "$packages/express" ] || [ ! -d "$fixtures/react-dom" ] || [ ! -d "$fixtures/typescript" ]; then
  echo "skipped: the npm packages are not installed (run scripts/setup)"
  exit 77
fi
for tool in node git; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# One node_modules with both sets.
mkdir -p "$work/node_modules"
for set in "$packages" "$fixtures"; do
  for entry in "$set"/* "$set"/.bin; do
    [ -e "$entry" ] && [ ! -e "$work/node_modules/$(basename "$entry")" ] && ln -s "$entry" "$work/node_modules/"
  done
done
cp -R "$KIV_TEST_DIR/user_programs/." "$work/"

# same <name> <command...>: the command (HOST stands for the runtime) under node and under kiv.
same() {
  local name=$1
  shift
  local -a with_node=() with_kiv=()
  for word in "$@"; do
    with_node+=("${word//HOST/node}")
    with_kiv+=("${word//HOST/$KIV}")
  done
  local node_out kiv_out node_status kiv_status
  node_out=$(timeout 120 "${with_node[@]}" 2>"$work/$name.node.err")
  node_status=$?
  kiv_out=$(timeout 120 "${with_kiv[@]}" 2>"$work/$name.kiv.err")
  kiv_status=$?
  if [ "$node_status" -ne "$kiv_status" ] || [ "$node_out" != "$kiv_out" ]; then
    printf '%s: kiv exit %s, node exit %s\n--- kiv:\n%s\n--- node:\n%s\n--- kiv stderr:\n%s\n' "$name" "$kiv_status" "$node_status" \
      "$kiv_out" "$node_out" "$(head -c 3000 "$work/$name.kiv.err")"
    failures=$((failures + 1))
  fi
}

# The express app: the server prints its port, the client drives it and stops it.
express_pair() { # runtime
  local port_file=$work/port.$$ server
  : >"$port_file"
  "$1" express_app/server.cjs >"$port_file" &
  server=$!
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
  "$1" express_app/client.cjs "$(head -n 1 "$port_file")"
  local status=$?
  wait "$server" || status=1
  return $status
}
export -f express_pair
same express bash -c 'express_pair HOST'
same worker_pool HOST worker_pool/pool.cjs
same cli_tool HOST cli_tool/tool.mjs
same react_stream HOST react_stream/render.cjs
# tsc reports the type error (exit 2) and still writes the output, which then runs.
same tsc bash -c 'cd tsc_project && HOST ../node_modules/typescript/bin/tsc -p . ; echo "exit $?"; cat out/shapes.d.ts; HOST out/main.js'

check_kiv serve_stream 0 'file 200 text/plain 718890 true true true
events 200 text/event-stream no-cache
   : stream opened
   id: 1 | event: tick | data: {"n":1}
   id: 2 | event: tick | data: {"n":2}
   id: 3 | event: tick | data: {"n":3}
   : stream opened
   id: 1 | event: tick | data: {"n":1}
   id: 2 | event: tick | data: {"n":2}
cancelled on the server after the second event true
upper 200 STREAMED UPLOAD THROUGH A TRANSFORM
missing 404' "" "$work/serve_stream/app.js"
exit $((failures > 0))
