# Kiv.fileURLToPath / Kiv.pathToFileURL (as node's url functions: percent escapes both ways, hosts,
# encoded slashes, schemes, argument errors) and the fixed hashers Kiv.SHA1, SHA224, SHA256, SHA384,
# SHA512 (published vectors, update chaining, output encodings and buffers, their errors, an unknown
# encoding named as such for CryptoHasher too).
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

cat > urls.mjs <<'EOF'
const show = (f) => { try { const v = f(); return v instanceof URL ? "URL " + v.href.replace(process.cwd(), "CWD") : JSON.stringify(v); } catch (e) { return `${e.constructor.name} ${e.code} ${e.message}`; } };
for (const path of ["/tmp/a b.txt", "/a/%25/#?.js", "/ünï/çødé", "/", "/a/b/", "relative/x", "/tab\there", "/back\\slash", "/100%"])
  console.log("toURL", JSON.stringify(path), show(() => Kiv.pathToFileURL(path)));
for (const url of ["file:///tmp/a%20b.txt", "file:///%C3%BC", "file://localhost/etc/x", "file:///a%2Fb", "file:///a%2fb", "file://host/x",
  "http://x/y", "file:///a%00b", "not a url", "file:///a/b/%2e%2e/c", new URL("file:///u%20rl")])
  console.log("toPath", String(url), show(() => Kiv.fileURLToPath(url)));
for (const path of ["/x y/é%.txt", "/a/#b"]) console.log("round trip", Kiv.fileURLToPath(Kiv.pathToFileURL(path)) === path);
for (const bad of [5, undefined, {}]) console.log("bad", show(() => Kiv.fileURLToPath(bad)), "|", show(() => Kiv.pathToFileURL(bad)));
EOF
check_run urls 0 'toURL "/tmp/a b.txt" URL file:///tmp/a%20b.txt
toURL "/a/%25/#?.js" URL file:///a/%2525/%23%3F.js
toURL "/ünï/çødé" URL file:///%C3%BCn%C3%AF/%C3%A7%C3%B8d%C3%A9
toURL "/" URL file:///
toURL "/a/b/" URL file:///a/b/
toURL "relative/x" URL file://CWD/relative/x
toURL "/tab\there" URL file:///tab%09here
toURL "/back\\slash" URL file:///back%5Cslash
toURL "/100%" URL file:///100%25
toPath file:///tmp/a%20b.txt "/tmp/a b.txt"
toPath file:///%C3%BC "/ü"
toPath file://localhost/etc/x "/etc/x"
toPath file:///a%2Fb TypeError ERR_INVALID_FILE_URL_PATH File URL path must not include encoded / characters
toPath file:///a%2fb TypeError ERR_INVALID_FILE_URL_PATH File URL path must not include encoded / characters
toPath file://host/x TypeError ERR_INVALID_FILE_URL_HOST File URL host must be "localhost" or empty on linux
toPath http://x/y TypeError ERR_INVALID_URL_SCHEME The URL must be of scheme file
toPath file:///a%00b "/a\u0000b"
toPath not a url TypeError ERR_INVALID_URL Invalid URL
toPath file:///a/b/%2e%2e/c "/a/c"
toPath file:///u%20rl "/u rl"
round trip true
round trip true
bad TypeError ERR_INVALID_ARG_TYPE The "path" argument must be of type string or an instance of URL. Received type number (5) | TypeError ERR_INVALID_ARG_TYPE The "path" argument must be of type string. Received type number (5)
bad TypeError ERR_INVALID_ARG_TYPE The "path" argument must be of type string or an instance of URL. Received undefined | TypeError ERR_INVALID_ARG_TYPE The "path" argument must be of type string. Received undefined
bad TypeError ERR_INVALID_ARG_TYPE The "path" argument must be of type string or an instance of URL. Received an instance of Object | TypeError ERR_INVALID_ARG_TYPE The "path" argument must be of type string. Received an instance of Object' "" urls.mjs

# FIPS 180 vectors of "abc" and of the 448-bit message, the digest of "" in base64, and the same
# bytes fed in pieces of every input kind.
cat > hashers.mjs <<'EOF'
const long = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
for (const name of ["SHA1", "SHA224", "SHA256", "SHA384", "SHA512"]) {
  const C = Kiv[name];
  const chained = new C().update("ab").update(new Uint8Array([99])).update(Buffer.alloc(0)).digest("hex");
  const pieces = new C().update(long.slice(0, 10)).update(new TextEncoder().encode(long.slice(10, 30)).buffer).update(new DataView(Buffer.from(long.slice(30)).buffer)).digest("hex");
  console.log(name, C.byteLength, new C().byteLength, C.hash("abc", "hex"), chained === C.hash("abc", "hex"), pieces === C.hash(long, "hex"));
  console.log(" ", C.hash(long, "hex"), C.hash("", "base64"));
  const out = new Uint8Array(C.byteLength + 2);
  console.log(" ", C.hash("abc", out) === out, Buffer.from(out.subarray(0, C.byteLength)).toString("hex") === C.hash("abc", "hex"), C.hash("abc").constructor.name,
    C.hash("abc").length, new C().update("abc").digest("base64url") === C.hash("abc", "base64url"), C.hash("abc", "latin1").length, C.hash("abc", "buffer").constructor.name);
}
const t = (f) => { try { console.log("no error", f()); } catch (e) { console.log(e.constructor.name, e.code, e.message); } };
t(() => { const h = new Kiv.SHA1(); h.digest(); h.update("x"); });
t(() => { const h = new Kiv.SHA224(); h.digest(); h.digest(); });
t(() => Kiv.SHA256.hash("x", "bogus"));
t(() => new Kiv.SHA384().digest("nope"));
t(() => Kiv.SHA512.hash("abc", new Uint8Array(63)));
t(() => new Kiv.SHA1().update(5));
t(() => Kiv.SHA1.hash());
t(() => Kiv.SHA1());
t(() => Kiv.SHA1.prototype.update.call({}, "x"));
t(() => Kiv.CryptoHasher.hash("sha1", "x", "bogus"));
t(() => new Kiv.CryptoHasher("sha256", "key").update("x").digest("nope"));
EOF
check_run hashers 0 'SHA1 20 20 a9993e364706816aba3e25717850c26c9cd0d89d true true
  84983e441c3bd26ebaae4aa1f95129e5e54670f1 2jmj7l5rSw0yVb/vlWAYkK/YBwk=
  true true Uint8Array 20 true 20 Buffer
SHA224 28 28 23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7 true true
  75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525 0UoCjCo6K8lHYQK7KII0xBWisB+CjqYqxbPkLw==
  true true Uint8Array 28 true 28 Buffer
SHA256 32 32 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad true true
  248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1 47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=
  true true Uint8Array 32 true 32 Buffer
SHA384 48 48 cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7 true true
  3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b OLBgp1GsljhM2TJ+sbHjaiH9txEUvgdDTAzHv2P24donTt6/529l+9Ua0vFImLlb
  true true Uint8Array 48 true 48 Buffer
SHA512 64 64 ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f true true
  204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445 z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==
  true true Uint8Array 64 true 64 Buffer
Error ERR_INVALID_STATE SHA1 hasher already digested, create a new instance to update
Error ERR_INVALID_STATE SHA224 hasher already digested, create a new instance to digest again
TypeError ERR_INVALID_ARG_VALUE Unknown encoding: bogus
TypeError ERR_INVALID_ARG_VALUE Unknown encoding: nope
Error undefined TypedArray must be at least 64 bytes
Error undefined expected blob or string or buffer
Error undefined expected blob or string or buffer
TypeError undefined Cannot call a class constructor without |new|
TypeError ERR_INVALID_THIS Value of "this" must be of type SHA1
TypeError ERR_INVALID_ARG_VALUE Unknown encoding: bogus
TypeError ERR_INVALID_ARG_VALUE Unknown encoding: nope' "" hashers.mjs

exit $((failures > 0))
