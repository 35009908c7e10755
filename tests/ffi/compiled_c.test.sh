# cc compiles a C file in memory (compiled_c.js with fixtures/helpers.c): conversions of every
# type both ways (u16 and isize through callbacks too), structs through buffers, C strings,
# callbacks on this thread and from a pthread.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check 0 'int 5 -2147483648 5 lengths 2 0 55
i16 32767 -32768 -5 u8 255 0 200
u32 4294967295 2147483648 0 7
u16 65535 65535 0 513 7 0 4464
isize -5n 4611686018427387904n -9223372036854775808n -9223372036854775808n 65455n
i64 -5n 4611686018427387904n -9223372036854775808n 12n
u64 0n 18446744073709551615n 1099511627776n
i64_fast 9007199254740991 1152921504606846976n -3 5
u64_fast 9007199254740991n 9007199254740990 2147483648 0
float 1.5 -0.25 0 0.3333333432674408 1
bool false true false char 65 scaled 3000000000000n
struct -3 4 2.5 origin-ish 7
cstring hello from C 12 4n
C: printed and flushed
callbacks 81 16 9
callback threw: from the callback
linked 42 3 CFunction0
thread started 0 true 0
thread calls 0:0 1:1.5 2:3
napi 4 6 3 42.5' "$KIV_TEST_DIR/compiled_c.js"

# cc's option string: KIV_TCC_OPTIONS stands in for the default when no flags are given; flags as
# an array start from the default (the variable ignored), with empty entries left out.
cat > options.c <<'C'
int chosen(void) {
#ifdef VIA_ENV
    return VIA_ENV;
#elif defined(VIA_FLAGS)
    return VIA_FLAGS;
#else
    return 0;
#endif
}
C
cat > options.js <<'JS'
import { cc } from "kiv:ffi";
const pick = (flags) => cc({ source: "options.c", flags, symbols: { chosen: { returns: "i32" } } }).symbols.chosen();
console.log(pick(undefined), pick([]), pick(["-DVIA_FLAGS=3", ""]), pick("-DVIA_FLAGS=4"));
JS
KIV_TCC_OPTIONS="-std=c11 -DVIA_ENV=9" check 0 '9 0 3 4' options.js
exit $((failures > 0))
