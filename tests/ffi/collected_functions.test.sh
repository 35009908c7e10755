# Functions made in a loop and dropped (collected_functions.js): 100,000 CFunctions, 20,000
# linkSymbols and dlopen libraries never closed: resident memory stays flat (each kept its compiled wrapper and library
# record for the whole run before).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check 0 'CFunction true flat
linkSymbols never closed true flat
dlopen never closed true flat
kept 7' --expose-gc "$KIV_TEST_DIR/collected_functions.js" 100000
exit $((failures > 0))
