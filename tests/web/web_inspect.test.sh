# util.inspect of AbortController and AbortSignal, TextEncoder and TextDecoder, the Web streams and
# queuing strategies, performance and its entries, Blob and File, and the fetch classes (shown in
# full past the depth, as node's undici shows them) and their nested views, at each
# depth and in arrays (web_inspect/views.out). The expected output is node 20's, but for three
# choices: a stream or strategy past the depth shows as `[Name]` where node's shows `undefined`, a
# view called on another object throws ERR_INVALID_THIS, and a Request's referrer and credentials
# are Kiv's ('' and 'include', where node's are 'about:client' and 'same-origin').
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! diff <("$KIV" "$KIV_TEST_DIR/web_inspect/views.js" 2>&1 </dev/null) "$KIV_TEST_DIR/web_inspect/views.out"; then
  echo "Web class views: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
exit $((failures > 0))
