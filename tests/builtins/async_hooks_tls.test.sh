# node:async_hooks over node:tls with a certificate made here by openssl: a TLS socket's connection
# and session handles, its lookup, connect request, writes and shutdowns, each with its trigger.
# async_hooks_tls.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" 2>/dev/null \
  || { echo "openssl failed"; exit 1; }

cases=$KIV_TEST_DIR/async_hooks_tls.js
expected=$KIV_TEST_DIR/async_hooks_tls.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
