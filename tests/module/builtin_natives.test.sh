# The small natives built-in modules are handed (seen through kiv:internal-for-testing): header
# names lower-cased in ASCII only, keeping a name that needs no change; whether a typed array has
# made its ArrayBuffer object; the probes of a build without sanitizers; and a thread-safe copy of
# a string that leaves its reference count as it was.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1

cat >natives.mjs <<'JS'
const testing = await import("kiv:internal-for-testing");
const natives = testing.builtinNatives;
const lower = natives.lowercaseHeaderNameSIMD;
const name = "accept";
console.log([lower("Content-Type"), lower(name) === name, lower(), lower("ÀX-É"), lower(12)].join());
const view = new Uint8Array(4);
const before = natives.arrayBufferViewHasBuffer(view);
void view.buffer;
console.log(before, natives.arrayBufferViewHasBuffer(view), natives.arrayBufferViewHasBuffer(new DataView(new ArrayBuffer(2))));
console.log(natives.hasNonReifiedStatic(1), natives.hasNonReifiedStatic(), natives.lsanDoLeakCheck(), natives.isASANEnabled());
console.log(testing.KivString_toThreadSafeRefCountDelta());
JS
check_kiv natives 0 "content-type,true,undefined,Àx-É,12
false true true
false false undefined false
0" "" natives.mjs

exit $((failures > 0))
