# URLPattern under the web-platform-tests data (shared/fixtures/wpt-urlpattern), each entry checked
# the way WPT's own harness checks it; every entry must pass.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_kiv wpt_data 0 "urlpatterntestdata: 362 of 362 subtests passed" "" run "$KIV_TEST_DIR/url_pattern/wpt_data.js" "${KIV_FIXTURES_DIR:?}/wpt-urlpattern"
exit $((failures > 0))
