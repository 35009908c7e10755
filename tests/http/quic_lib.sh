# What the HTTP/3 tests share: the check helpers, a certificate for localhost and 127.0.0.1 in
# key.pem and cert.pem, failures counted by fail(), and the digest of the byte pattern the servers
# and clients send.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout key.pem -out cert.pem 2>/dev/null

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# pattern_sha <n>: the SHA-256 of the first n bytes of 0, 1, ..., 250 repeated.
pattern_sha() { python3 -c "import hashlib, sys; n = int(sys.argv[1]); print(hashlib.sha256((bytes(range(251)) * (n // 251 + 1))[:n]).hexdigest())" "$1"; }
