# JSC_ variables set engine options at start-up (the environment is read once for them, and the
# per-option lookups run only when one is there): each given option shows as modified, alone or
# with others, and a run without any still starts.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

project options empty.js ''
options_of() { "$KIV" run empty.js 2>&1 >/dev/null | sed -n 's/^ *\([A-Za-z]*\)=.*/\1/p' | sort | tr '\n' ' '; }

got=$(JSC_dumpOptions=1 options_of)
[ "$got" = "dumpOptions " ] || { echo "dumpOptions alone: got '$got'"; failures=$((failures + 1)); }
got=$(JSC_dumpOptions=1 JSC_thresholdForJITAfterWarmUp=123 JSC_useConcurrentJIT=false options_of)
[ "$got" = "dumpOptions thresholdForJITAfterWarmUp useConcurrentJIT " ] || { echo "three options: got '$got'"; failures=$((failures + 1)); }
value=$(JSC_dumpOptions=1 JSC_thresholdForJITAfterWarmUp=123 "$KIV" run empty.js 2>&1 | grep -c 'thresholdForJITAfterWarmUp=123 ')
[ "$value" = 1 ] || { echo "thresholdForJITAfterWarmUp=123 not applied"; failures=$((failures + 1)); }
check_kiv no_options 0 "started" "" -e 'console.log("started")'

exit $((failures > 0))
