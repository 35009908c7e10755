#!/usr/bin/env bash
# Where asymmetric signing time goes: ECDSA P-256 sign and verify and RSA-2048 sign timed three
# ways side by side, a C loop calling the library kiv uses (Debian's BoringSSL: ECDSA_sign,
# ECDSA_verify, RSA_sign over a SHA-256 digest), kiv's crypto.sign/verify, and node's. When kiv
# matches the C loop and node is faster, the library is the bound, not kiv's call path.
# Usage: bench/crypto_library_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3 cc
bench_kiv "${1:-}"
bench_work

boring_include=/usr/include/android
boring_lib=/usr/lib/$(cc -print-multiarch)/android
[ -f "$boring_include/openssl/is_boringssl.h" ] || { echo "BoringSSL headers missing (android-libboringssl-dev)" >&2; exit 1; }

cat > "$work/library.c" <<'C'
#include <openssl/bn.h>
#include <openssl/ec_key.h>
#include <openssl/ecdsa.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

static EC_KEY* ec;
static RSA* rsa;
static unsigned char digest[32], ec_signature[80], rsa_signature[256];
static unsigned ec_length, rsa_length;
static long sink;

static void ec_sign(int n) { for (int i = 0; i < n; i++) { ec_length = sizeof ec_signature; sink += ECDSA_sign(0, digest, 32, ec_signature, &ec_length, ec); } }
static void ec_verify(int n) { for (int i = 0; i < n; i++) sink += ECDSA_verify(0, digest, 32, ec_signature, ec_length, ec); }
static void rsa_sign(int n) { for (int i = 0; i < n; i++) sink += RSA_sign(NID_sha256, digest, 32, rsa_signature, &rsa_length, rsa); }

static double best(int n, void (*body)(int)) {
  body(n / 10 + 1);
  double fastest = 1e300;
  for (int r = 0; r < 3; r++) {
    double start = now_ns();
    body(n);
    double took = now_ns() - start;
    if (took < fastest) fastest = took;
  }
  return fastest / n;
}

int main(void) {
  int scale = getenv("SCALE") ? atoi(getenv("SCALE")) : 1;
  unsigned char data[256];
  for (int i = 0; i < 256; i++) data[i] = 7;
  SHA256(data, sizeof data, digest);
  ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  rsa = RSA_new();
  BIGNUM* e = BN_new();
  if (!ec || !EC_KEY_generate_key(ec) || !rsa || !e || !BN_set_word(e, 65537) || !RSA_generate_key_ex(rsa, 2048, e, NULL)) return 1;
  ec_sign(1);
  printf("{\"rows\": [[\"ECDSA P-256 sign\", %.0f], ", best(5000 * scale, ec_sign));
  printf("[\"ECDSA P-256 verify\", %.0f], ", best(3000 * scale, ec_verify));
  printf("[\"RSA-2048 sign\", %.0f]], \"sink\": %s}\n", best(300 * scale, rsa_sign), sink > 0 ? "true" : "false");
  return 0;
}
C
cc -O2 -I"$boring_include" "$work/library.c" -L"$boring_lib" -lcrypto -Wl,-rpath,"$boring_lib" -o "$work/library"

cat > "$work/script.mjs" <<'JS'
import crypto from "node:crypto";
const scale = Number(process.env.SCALE || 1);
const data = Buffer.alloc(256, 7);
let sink = 0;
function best(n, body) {
  body(Math.max(1, n / 10));
  let fastest = Infinity;
  for (let r = 0; r < 3; r++) {
    const start = process.hrtime.bigint();
    body(n);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return fastest / n;
}
const ec = crypto.generateKeyPairSync("ec", { namedCurve: "P-256" });
const rsa = crypto.generateKeyPairSync("rsa", { modulusLength: 2048 });
const signature = crypto.sign("sha256", data, ec.privateKey);
const rows = [];
rows.push(["ECDSA P-256 sign", best(5000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign("sha256", data, ec.privateKey)[0]; })]);
rows.push(["ECDSA P-256 verify", best(3000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.verify("sha256", data, ec.publicKey, signature) ? 1 : 0; })]);
rows.push(["RSA-2048 sign", best(300 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign("sha256", data, rsa.privateKey)[0]; })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "${ROUNDS:-3}"); do
  timeout 300 "$work/library" > "$work/library.$round.json"
  timeout 300 "$kiv" "$work/script.mjs" > "$work/kiv.$round.json"
  timeout 300 node "$work/script.mjs" > "$work/node.$round.json"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" <<'PY'
import json, os, sys
work, rounds = sys.argv[1], int(sys.argv[2])
best = {}
for who in ("library", "kiv", "node"):
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{who}.{r}.json"))["rows"]:
            best[(who, name)] = min(best.get((who, name), ns), ns)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"Signing per call, best of {rounds} rounds (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':20} {'C loop us':>10} {'kiv us':>10} {'node us':>10}  kiv / C loop  node / kiv")
for name in names:
    c, k, n = (best[(who, name)] / 1000 for who in ("library", "kiv", "node"))
    print(f"{name:20} {c:10.2f} {k:10.2f} {n:10.2f}  {k / c:11.2f}x  {n / k:8.2f}x")
if os.environ.get("BENCH_ROWS") == "1":
    for name in names:
        print(f"ROW\t{name}\t{best[('kiv', name)] / 1000:.4g}\t{best[('node', name)] / 1000:.4g}\tus\tnode")
        print(f"ROW\t{name} (C loop)\t{best[('kiv', name)] / 1000:.4g}\t{best[('library', name)] / 1000:.4g}\tus\tBoringSSL C loop")
PY
