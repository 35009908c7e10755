#!/usr/bin/env bash
# A copy of the executable in a fresh folder, run with HOME an empty folder and with the build
# cache, the build tree and the source tree out of sight (an empty tmpfs over each, in a mount
# namespace of its own), does the work that needs its libraries: TLS against openssl's s_server on
# a loopback port, hashing, Web Crypto, gzip, brotli and zstd, Kiv.Archive, a Node-API addon that
# links the system's OpenSSL beside the executable's BoringSSL, both answering in one process, and
# whose malloc and free are the executable's mimalloc, and C compiled in memory by kiv:ffi's cc
# with the tcc package's folder hidden as well. It needs glibc's libraries only.
# strace shows that the copy opens no path under those folders; it exports none of the linked
# libraries' names beyond the allocation functions and names none of the folders.
set -uo pipefail
: "${KIV:?run this through ctest (KIV is not set)}"
: "${KIV_TEST_DIR:?run this through ctest}"
case "$KIV" in /*) ;; *) KIV=$PWD/$KIV ;; esac
for tool in openssl unshare strace cc nm; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
done
if [ ! -f /usr/include/node/node_api.h ] || [ ! -f /usr/include/openssl/evp.h ]; then
  echo "the Node-API or OpenSSL headers are missing (nodejs, libssl-dev)"
  exit 1
fi
if ! unshare --mount true 2>/dev/null; then
  echo "unshare --mount is refused here (the test needs root or user namespaces)"
  exit 1
fi

source_dir=$(cd "$KIV_TEST_DIR/../.." && pwd -P)
build_dir=$(cd "$(dirname "$KIV")" && pwd -P)
cache_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}
hidden=("$source_dir" "$build_dir")
[ -d "$cache_dir" ] && hidden+=("$(cd "$cache_dir" && pwd -P)")
# TinyCC's library folder of the tcc package: cc's runtime helpers and headers are embedded.
tcc_dir=/usr/lib/$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)/tcc
[ -d "$tcc_dir" ] && hidden+=("$tcc_dir")

scratch=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd -P)
for folder in "${hidden[@]}"; do
  case "$scratch/" in "$folder"/*) echo "the scratch folder $scratch lies inside $folder"; exit 1 ;; esac
done
mkdir -p "$scratch/bin" "$scratch/home" "$scratch/run" "$scratch/tmp"
cp "$KIV" "$scratch/bin/kiv"
copy=$scratch/bin/kiv
cd "$scratch/run" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The executable itself: no linked library's names among its exported symbols (only the Node-API,
# libuv and V8-interface ones that addons bind to, and mimalloc's allocation functions, which glibc
# and every library of the process bind to), and no folder of the build inside.
exported=$(nm -D --defined-only "$copy" | awk '{ print $NF }')
stray=$(grep -vE '^(napi_|node_api_|uv_|node_module_register$|_ZN2v8|_ZNK2v8|_ZN4node|_ZNK4node|_ZTVN2v8|_ZTIN2v8|_ZTSN2v8|_ZTVN4node|_ZTIN4node|_ZTSN4node|_(init|fini|edata|end|IO_stdin_used)$|(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|malloc_usable_size)$|__libc_(malloc|calloc|realloc|free|memalign|valloc|pvalloc)$|__(bss_start|data_start)$|data_start$|[A-Za-z_][A-Za-z0-9_]*@GLIBC_[0-9.]+$)' <<<"$exported" | head -n 20)
[ -z "$stray" ] || fail "exported symbols beyond the addon interface: $(paste -sd' ' <<<"$stray")"
for folder in "${hidden[@]}"; do
  if grep -qaF "$folder/" "$copy"; then
    fail "the executable names $folder: $(strings "$copy" | grep -F "$folder/" | head -n 3 | paste -sd' ')"
  fi
done
needed=$(readelf -d "$copy" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
  case "$library" in
    libc.so.*|libm.so.*|ld-linux*) ;;
    *) fail "the executable needs the shared library $library" ;;
  esac
done

# A server certificate for localhost, and openssl's own TLS server on a free loopback port.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost" 2>/dev/null || { echo "openssl req failed"; exit 1; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
openssl s_server -accept "127.0.0.1:$port" -cert cert.pem -key key.pem -www -quiet >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do ss -ltn 2>/dev/null | grep -q "127.0.0.1:$port " && break; sleep 0.1; done

# An addon that hashes through the system's OpenSSL 3 (EVP_MD_fetch exists only there), and says
# which library answered.
cat > openssl_addon.c <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <node_api.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <string.h>
#include <openssl/evp.h>
#include <stdio.h>

static napi_value sha256(napi_env env, napi_callback_info info)
{
    size_t argc = 1;
    napi_value argument;
    napi_get_cb_info(env, info, &argc, &argument, NULL, NULL);
    char text[256];
    size_t length = 0;
    napi_get_value_string_utf8(env, argument, text, sizeof text, &length);
    EVP_MD* md = EVP_MD_fetch(NULL, "SHA2-256", NULL);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    char hex[2 * EVP_MAX_MD_SIZE + 1] = "";
    if (md && EVP_Digest(text, length, digest, &size, md, NULL) == 1) {
        for (unsigned int i = 0; i < size; i++)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    EVP_MD_free(md);
    napi_value result, hex_value, version;
    napi_create_object(env, &result);
    napi_create_string_utf8(env, hex, NAPI_AUTO_LENGTH, &hex_value);
    napi_create_string_utf8(env, OpenSSL_version(OPENSSL_VERSION), NAPI_AUTO_LENGTH, &version);
    napi_set_named_property(env, result, "hex", hex_value);
    napi_set_named_property(env, result, "library", version);
    return result;
}

// The allocation functions this library binds to: the executable's mimalloc, not glibc's.
static napi_value allocators_from_libc(napi_env env, napi_callback_info info)
{
    struct { const char* name; void* address; } functions[] = {
        { "malloc", (void*)malloc }, { "calloc", (void*)calloc }, { "realloc", (void*)realloc },
        { "free", (void*)free }, { "posix_memalign", (void*)posix_memalign }, { "aligned_alloc", (void*)aligned_alloc },
    };
    char names[256] = "";
    for (size_t i = 0; i < sizeof functions / sizeof functions[0]; i++) {
        Dl_info where;
        if (!dladdr(functions[i].address, &where) || !where.dli_fname || strstr(where.dli_fname, "libc.so")) {
            strcat(names, " ");
            strcat(names, functions[i].name);
        }
    }
    napi_value result;
    napi_create_string_utf8(env, names, NAPI_AUTO_LENGTH, &result);
    return result;
}

NAPI_MODULE_INIT()
{
    napi_value function;
    napi_create_function(env, "sha256", NAPI_AUTO_LENGTH, sha256, NULL, &function);
    napi_set_named_property(env, exports, "sha256", function);
    napi_create_function(env, "allocatorsFromLibc", NAPI_AUTO_LENGTH, allocators_from_libc, NULL, &function);
    napi_set_named_property(env, exports, "allocatorsFromLibc", function);
    return exports;
}
EOF
cc -shared -fPIC -O1 -Wall -Werror -I/usr/include/node -o openssl_addon.node openssl_addon.c -lcrypto \
  || { echo "compiling the addon failed"; exit 1; }

# C compiled in memory by cc: a double to unsigned 64-bit conversion (a runtime helper of
# libtcc1.a), varargs and TinyCC's own float.h.
cat > compiled.c <<'EOF'
#include <float.h>
#include <stdarg.h>
unsigned long long to_unsigned(double value) { return (unsigned long long)value; }
static int sum(int count, ...)
{
    va_list list;
    va_start(list, count);
    int total = 0;
    for (int i = 0; i < count; i++)
        total += va_arg(list, int);
    va_end(list);
    return total;
}
int total(void) { return sum(3, 1, 2, 3) + (DBL_MANT_DIG == 53); }
EOF

cat > main.js <<'EOF'
const crypto = require("crypto");
const tls = require("tls");
const zlib = require("zlib");
const fs = require("fs");
const text = "kiv carries its libraries";
const ours = () => crypto.createHash("sha256").update(text).digest("hex");
(async () => {
  console.log("hash", ours());
  const addon = require("./openssl_addon.node");
  const theirs = addon.sha256(text);
  console.log("addon", theirs.hex, theirs.library.startsWith("OpenSSL 3"));
  console.log("allocators from glibc:" + addon.allocatorsFromLibc());
  console.log("hash after addon", ours() === theirs.hex, crypto.createHmac("sha512", "k").update(text).digest("base64").length);
  const data = new TextEncoder().encode(text);
  const digest = Buffer.from(await crypto.subtle.digest("SHA-256", data)).toString("hex");
  const pair = await crypto.subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, false, ["sign", "verify"]);
  const signature = await crypto.subtle.sign({ name: "ECDSA", hash: "SHA-256" }, pair.privateKey, data);
  console.log("webcrypto", digest === theirs.hex, await crypto.subtle.verify({ name: "ECDSA", hash: "SHA-256" }, pair.publicKey, signature, data));
  const big = Buffer.from(text.repeat(100));
  console.log("zlib", zlib.gunzipSync(zlib.gzipSync(big)).equals(big), zlib.brotliDecompressSync(zlib.brotliCompressSync(big)).equals(big),
    Kiv.zstdDecompressSync(Kiv.zstdCompressSync(big)).equals(big));
  const archive = new Kiv.Archive({ "a.txt": text, "d/b.txt": "b" }, { compress: "gzip" });
  const files = await new Kiv.Archive(await archive.bytes()).files();
  console.log("archive", [...files.keys()].join(" "), await files.get("a.txt").text() === text);
  const reply = await new Promise((resolve, reject) => {
    const socket = tls.connect({ host: "127.0.0.1", port: Number(process.argv[2]), servername: "localhost", ca: fs.readFileSync("cert.pem") }, () => {
      socket.write("GET / HTTP/1.0\r\n\r\n");
    });
    let received = "";
    socket.on("data", (chunk) => { received += chunk; });
    socket.on("end", () => resolve(`${socket.authorized} ${received.split("\r\n")[0]}`));
    socket.on("error", reject);
  });
  console.log("tls", reply);
  const { cc } = require("kiv:ffi");
  const compiled = cc({ source: "compiled.c", symbols: { to_unsigned: { args: ["f64"], returns: "u64" }, total: { returns: "i32" } } });
  console.log("cc", compiled.symbols.to_unsigned(1e19), compiled.symbols.total());
})().catch((error) => { console.log("error", error); process.exitCode = 1; });
EOF

want_hash=$(printf '%s' "kiv carries its libraries" | sha256sum | cut -d' ' -f1)
want="hash $want_hash
addon $want_hash true
allocators from glibc:
hash after addon true 88
webcrypto true true
zlib true true true
archive a.txt d/b.txt true
tls true HTTP/1.0 200 ok
cc 10000000000000000000n 7"

# Each hidden folder gets an empty tmpfs over it for the run; strace records every path the copy
# and its threads name.
mounts=""
for folder in "${hidden[@]}"; do
  inside=no
  for other in "${hidden[@]}"; do
    case "$folder/" in "$other"/?*) inside=yes ;; esac
  done
  [ "$inside" = yes ] || mounts+="mount -t tmpfs -o size=1m kiv-hidden $(printf '%q' "$folder") && "
done
# The run-time caches go under the empty HOME too (an XDG_CACHE_HOME of the machine's is dropped).
out=$(env -u XDG_CACHE_HOME -u KIV_RUNTIME_TRANSPILER_CACHE_PATH HOME="$scratch/home" TMPDIR="$scratch/tmp" timeout 120 unshare --mount --propagation private bash -c \
  "${mounts}exec strace -f -qq -o $(printf '%q' "$scratch/trace") -e trace=%file $(printf '%q' "$copy") run main.js $port" \
  2>"$scratch/stderr" </dev/null)
status=$?
if [ "$status" -ne 0 ] || [ "$out" != "$want" ]; then
  printf 'the copy: exit %s\n--- got:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$status" "$out" "$want" "$(head -n 20 "$scratch/stderr")"
  failures=$((failures + 1))
fi
if [ ! -s "$scratch/trace" ]; then
  fail "strace recorded nothing"
  exit 1
fi
for folder in "${hidden[@]}"; do
  if grep -F "\"$folder/" "$scratch/trace" | grep -q .; then
    fail "the copy looked under $folder: $(grep -F "\"$folder/" "$scratch/trace" | head -n 3 | paste -sd' ')"
  fi
done
exit $((failures > 0))
