# The web app's workflow, step by step, for tests/integration/webapp.test.sh and
# bench/webapp_workflow_vs_node.sh: each step is a function run in a copy of the fixture, one for
# kiv and one for the usual tool. Source it after check_lib.sh; the steps need $KIV and $npm_cache
# (npm's cache of registry answers).
#   webapp_start_services                  PostgreSQL (postgres_server_lib.sh), Redis and an S3
#                                          server on free loopback ports, stopped at exit with the
#                                          scratch folder; `services` holds their environment
#   webapp_serve <pid variable> <port variable> <command...>
#                                          starts the API with check_lib.sh's start_server
webapp_helpers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

install_kiv() { "$KIV" install --ignore-scripts; }
install_node() { npm install --ignore-scripts --no-audit --no-fund --cache "$npm_cache"; }
test_kiv() { "$KIV" test; }
test_node() { node --test test/api.test.js; }
greet_kiv() { "$KIV" run --silent greet; }
greet_node() { npm run --silent greet; }
script_kiv() { greet_kiv && "$KIV" run --silent build; }
script_node() { greet_node && npm run --silent build; }
build_kiv() { "$KIV" build ./index.html --outdir dist-kiv --minify; }
# esbuild bundles the script and the style sheet; the page itself is copied with their names.
build_esbuild() {
  node_modules/.bin/esbuild src/main.jsx src/style.css --bundle --minify --outdir=dist-esbuild --log-level=warning \
    && sed 's#"./src/style.css"#"./style.css"#; s#"./src/main.jsx"#"./main.js"#' index.html > dist-esbuild/index.html
}
build_vite() { node_modules/.bin/vite build --outDir dist-vite --logLevel warn; }
# vite's development server on a free port, in the background (its pid in `servers`), until it
# answers; $dev_url is its page.
dev_node() {
  local port
  port=$(free_port)
  node_modules/.bin/vite --host 127.0.0.1 --port "$port" --strictPort </dev/null >vite.log 2>&1 &
  servers+=($!)
  dev_url=http://127.0.0.1:$port/
  local deadline=$((SECONDS + 120))
  until curl -sf -o /dev/null "$dev_url"; do
    [ "$SECONDS" -lt "$deadline" ] && kill -0 "${servers[-1]}" 2>/dev/null || { echo "vite did not start"; cat vite.log; return 1; }
    sleep 0.1
  done
}
# The page opened, the title changed in its source, the new title seen.
hot_update() { timeout 120 node "$webapp_helpers/hot_update.mjs" "$webview" "$dev_url" src/notes.js; }
compile_kiv() { "$KIV" build --compile api/serve_kiv.js --outfile app; }

webapp_start_services() {
  local check_work=$work
  source "$webapp_helpers/../../sql/postgres_server_lib.sh" || exit 1
  work=$check_work
  trap 'for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; stop_server; rm -rf "$work"' EXIT
  webapp_start_redis || exit 1
  webapp_start_s3 || exit 1
  services=(PG_TEST_PORT="$PG_TEST_PORT" PG_TEST_PASSWORD="$PG_TEST_PASSWORD" REDIS_PORT="$REDIS_PORT" S3_ENDPOINT="$S3_ENDPOINT" S3_BUCKET="$S3_BUCKET")
}

# A Redis server and an S3 server, each with its folder in postgres_server_lib.sh's scratch folder
# (which the servers' accounts can read) and its pid in `servers`.
webapp_start_redis() {
  local folder
  folder=$(mktemp -d -p "$data") && chmod 755 "$folder"
  REDIS_PORT=$(free_port)
  export REDIS_PORT
  local as_redis=()
  [ "$(id -u)" -eq 0 ] && chown redis "$folder" && as_redis=(setpriv --reuid=redis --regid=redis --init-groups)
  "${as_redis[@]}" redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --dir "$folder" --save '' --appendonly no \
    --daemonize no </dev/null >"$folder/server.log" 2>&1 &
  servers+=($!)
  local deadline=$((SECONDS + 120))
  until timeout 5 redis-cli -p "$REDIS_PORT" ping 2>/dev/null | grep -q PONG; do
    [ "$SECONDS" -lt "$deadline" ] && kill -0 "${servers[-1]}" 2>/dev/null || { echo "redis-server did not start"; cat "$folder/server.log"; return 1; }
    sleep 0.1
  done
}

# moto when Python has it, else s3rver under node; the bucket "webapp" is made here.
webapp_start_s3() {
  local port folder
  port=$(free_port)
  folder=$(mktemp -d -p "$data")
  if python3 -c 'import moto.server' 2>/dev/null; then
    python3 -m moto.server -H 127.0.0.1 -p "$port" >"$folder/server.log" 2>&1 &
  elif [ -d "${KIV_NPM_S3_DIR:-}/node_modules/s3rver" ]; then
    # s3rver makes its continuation tokens with a cipher OpenSSL 3 keeps in its legacy provider.
    node --openssl-legacy-provider -e "new (require(process.argv[1]))({ port: $port, address: '127.0.0.1', silent: true,
      directory: process.argv[2] }).run();" "$KIV_NPM_S3_DIR/node_modules/s3rver" "$folder" >"$folder/server.log" 2>&1 &
  else
    echo "skipped: neither moto nor s3rver is installed (run scripts/setup)"; exit 77
  fi
  servers+=($!)
  export S3_ENDPOINT=http://127.0.0.1:$port S3_BUCKET=webapp
  local deadline=$((SECONDS + 120))
  until curl -s -o /dev/null "$S3_ENDPOINT/"; do
    [ "$SECONDS" -lt "$deadline" ] && kill -0 "${servers[-1]}" 2>/dev/null || { echo "the S3 server did not start"; cat "$folder/server.log"; return 1; }
    sleep 0.1
  done
  curl -sf -X PUT "$S3_ENDPOINT/webapp" >/dev/null || { echo "the bucket could not be made"; return 1; }
}

webapp_serve() { # pid variable, port variable, command...
  local -n pid_out=$1 port_out=$2
  shift 2
  local log
  log=$(mktemp -p "$work")
  PORT=0 start_server "$log" "$@" || return 1
  pid_out=${servers[-1]}
  port_out=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$log" | head -n 1)
  [ -n "$port_out" ] || { echo "$* printed no port: $(cat "$log" "$log.err")"; return 1; }
}
