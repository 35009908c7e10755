# Calling a function of a library (dlopen, cc, linkSymbols, CFunction) after close() throws a clear
# error instead of entering freed code (closed_library.js).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
cat > twice.c <<'C'
int twice(int x) { return 2 * x; }
int seven(void) { return 7; }
C
check 0 'open -> 3 4 true 5 6 42 7
hot -> 200000 200000 -400000
dlopen wrapper throws Error Cannot call "abs": its library was closed
dlopen native throws Error Cannot call "abs": its library was closed
dlopen no arguments throws Error Cannot call "getpid": its library was closed
linkSymbols throws Error Cannot call "abs": its library was closed
CFunction throws Error Cannot call "CFunction0": its library was closed
cc wrapper throws Error Cannot call "twice": its library was closed
cc no arguments throws Error Cannot call "seven": its library was closed
hot wrapper throws Error Cannot call "abs": its library was closed
hot native throws Error Cannot call "abs": its library was closed
hot cc throws Error Cannot call "twice": its library was closed
reopened -> 19900
after collections throws Error Cannot call "twice": its library was closed
still closed throws Error Cannot call "getpid": its library was closed' --expose-gc "$KIV_TEST_DIR/closed_library.js" "$work/twice.c"
exit $((failures > 0))
