# FileSink, the writer of a file Blob: files (file_sink/sink.out), and a pipe whose reader is slower
# than the writer (promises, end, every byte arriving before the process ends), and a pipe whose
# reader goes away.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! diff <("$KIV" "$KIV_TEST_DIR/file_sink/sink.js" 2>&1 </dev/null) "$KIV_TEST_DIR/file_sink/sink.out"; then
  echo "FileSink on files: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
# The reader sleeps first, so the pipe fills and the big write has to wait for it.
"$KIV" "$KIV_TEST_DIR/file_sink/pipe.js" 2> pipe.err | { sleep 0.5; wc -c; } > pipe.count
status=${PIPESTATUS[0]}
want_err="small writes answer with promises: true true
settled with 10010
a big write waits: true
end waits: true
end gave 4204315"
if [ "$status" -ne 0 ] || [ "$(cat pipe.err)" != "$want_err" ] || [ "$(tr -d ' ' < pipe.count)" != "4204315" ]; then
  echo "FileSink on a pipe: exit $status, stderr:"; cat pipe.err; echo "bytes read: $(cat pipe.count)"; failures=$((failures + 1))
fi
# A reader that goes away: the waiting write is rejected with EPIPE, a later write throws it, end()
# rejects with it, and the process ends normally.
"$KIV" "$KIV_TEST_DIR/file_sink/broken.js" 2> broken.err | head -c 10 > /dev/null
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] || [ "$(cat broken.err)" != "rejected EPIPE write
after: throws EPIPE
end rejected EPIPE" ]; then
  echo "FileSink on a closed pipe: exit $status, stderr:"; cat broken.err; failures=$((failures + 1))
fi
exit $((failures > 0))
