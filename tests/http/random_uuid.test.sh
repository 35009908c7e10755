# Kiv.randomUUIDv5 against Python's uuid5 for the predefined namespaces, its output encodings and
# argument errors; Kiv.randomUUIDv7's timestamp bytes, per-millisecond sequence and errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
expected=$(python3 -c 'import uuid
for ns in (uuid.NAMESPACE_DNS, uuid.NAMESPACE_URL, uuid.NAMESPACE_OID, uuid.NAMESPACE_X500):
    print(uuid.uuid5(ns, "www.example.com"))
print(uuid.uuid5(uuid.NAMESPACE_DNS, "caf\u00e9"))')
cat > uuid.mjs <<'JS'
for (const space of ["dns", "URL", "oid", "x500"]) console.log(Kiv.randomUUIDv5("www.example.com", space));
console.log(Kiv.randomUUIDv5(new TextEncoder().encode("caf\u00e9"), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
const bytes = Kiv.randomUUIDv5("x", "dns", "buffer");
console.log("buffer", Buffer.isBuffer(bytes), bytes.length, bytes[6] >> 4, bytes[8] >> 6);
console.log("base64", Kiv.randomUUIDv5("x", "dns", "base64") === bytes.toString("base64"), Kiv.randomUUIDv5("x", "dns", "base64url") === bytes.toString("base64url"));
console.log("namespace bytes", Kiv.randomUUIDv5("x", bytes) === Kiv.randomUUIDv5("x", Kiv.randomUUIDv5("x", "dns")));
const errors = [[null, "dns"], ["x"], ["x", null], ["x", new Uint8Array(15)], ["x", "not-a-uuid"], ["x", 5], [5, "dns"], ["x", "dns", "utf8"]];
for (const args of errors) { try { Kiv.randomUUIDv5(...args); } catch (e) { console.log(e.code, e.message); } }
const a = Kiv.randomUUIDv7("hex", 1234567890123), b = Kiv.randomUUIDv7("hex", 1234567890123);
console.log("v7", a.slice(0, 13), a[14], a.slice(15, 18), b.slice(15, 18), "89ab".includes(a[19]));
console.log("v7 zero", Kiv.randomUUIDv7(0).slice(0, 13), Kiv.randomUUIDv7(new Date(-5)).slice(0, 13), Kiv.randomUUIDv7(undefined, 0).slice(0, 8) !== "00000000");
const now = Kiv.randomUUIDv7(), time = parseInt(now.slice(0, 8) + now.slice(9, 13), 16);
console.log("v7 now", Math.abs(time - Date.now()) < 5000, Kiv.randomUUIDv7("buffer").length);
for (const bad of [-1, 1.5, 2 ** 53, "x"]) { try { Kiv.randomUUIDv7("hex", bad); } catch (e) { console.log(e.code); } }
JS
check_run uuid 0 "$expected
buffer true 16 5 2
base64 true true
namespace bytes true
ERR_INVALID_ARG_TYPE The \"name\" argument must be specified
ERR_INVALID_ARG_TYPE The \"namespace\" argument must be specified
ERR_INVALID_ARG_TYPE The \"namespace\" argument must be specified
ERR_INVALID_ARG_VALUE Namespace must be exactly 16 bytes
ERR_INVALID_ARG_VALUE Invalid UUID format for namespace
ERR_INVALID_ARG_TYPE The \"namespace\" argument must be a string or buffer
ERR_INVALID_ARG_TYPE The \"name\" argument must be of type string or BufferSource
ERR_UNKNOWN_ENCODING Encoding must be one of base64, base64url, hex, or buffer
v7 011f71fb-04cb 7 000 001 true
v7 zero 00000000-0000 00000000-0000 true
v7 now true 16
ERR_OUT_OF_RANGE
ERR_OUT_OF_RANGE
ERR_OUT_OF_RANGE
ERR_INVALID_ARG_TYPE" "" uuid.mjs
exit $((failures > 0))
