# Raw requests over a socket (serve_raw_requests.js holds the table): hostile Host values, target
# forms, framing and line ends, each answered by Kiv.serve as RFC 9110/9112 say, beside node:http's
# server under kiv (over node:net, and over the native HTTP core) and node 20's own on the same bytes (each row says why Kiv.serve differs from
# node where it does). The request URL's path always comes from the target, never from Host.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
table="$KIV_TEST_DIR/serve_raw_requests.js"
run_column() {
  local name=$1
  shift
  local out status
  out=$(timeout 120 "$@" "$table" "$name" 2>&1)
  status=$?
  echo "--- $name ($1${road:+, $road}):"
  echo "$out"
  if [ "$status" -ne 0 ]; then
    echo "$name: exit $status"
    failures=$((failures + 1))
  fi
}
run_column kiv "$KIV"
road=node:net KIV_NODE_HTTP_NATIVE=0 run_column http "$KIV"
road="native core" run_column http "$KIV"
command -v node >/dev/null && run_column http node
exit $((failures > 0))
