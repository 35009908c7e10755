# process.stdout and process.stderr are streams: on a file and on a pipe their writes keep their order
# with console output, call back with null, survive destroy() and take an encoding; a failed write
# to a closed pipe reaches the stream's 'error' listener.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > stream.cjs <<'JS'
const s = process.stdout;
console.log(typeof s.listenerCount, s.writable, s.readable, s._isStdio, s._type, s.fd, process.stderr.fd);
try { s.write(5); } catch (e) { console.log(e.code, e.message); }
s.write("a\n", (e) => console.log("callback", e));
console.log("b");
s.destroy();
s.write("after destroy\n");
console.log("destroyed", s.destroyed);
s.write("\xe9\n", "latin1");
s.cork(); s.write("c"); s.write("d\n"); s.uncork();
process.stderr.destroy();
process.stderr.write("err after destroy\n");
JS
want=$'function true false true fs 1 2\nERR_INVALID_ARG_TYPE The "chunk" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5)\na\nb\nafter destroy\ndestroyed false\n\xe9\ncd\ncallback null'
for sink in file pipe; do
  case $sink in
    file) "$KIV" stream.cjs > out.txt 2> err.txt ;;
    pipe) "$KIV" stream.cjs 2> err.txt | cat > out.txt ;;
  esac
  if [ "$(cat out.txt)" != "$want" ] || [ "$(cat err.txt)" != "err after destroy" ]; then
    printf 'stream on a %s: got\n%s\n--- stderr:\n%s\n' "$sink" "$(cat out.txt)" "$(cat err.txt)"
    failures=$((failures + 1))
  fi
done

# A write into a pipe whose reader has gone: the listener gets EPIPE, the program goes on.
cat > epipe.cjs <<'JS'
process.stdout.on("error", (e) => { console.error("error", e.code, e.syscall); process.exit(0); });
setInterval(() => process.stdout.write("tick\n"), 2);
JS
timeout 20 "$KIV" epipe.cjs 2> err.txt | head -1 > /dev/null
status=${PIPESTATUS[0]}
if [ "$status" != 0 ] || [ "$(cat err.txt)" != "error EPIPE write" ]; then
  printf 'epipe listener: exit %s, stderr:\n%s\n' "$status" "$(cat err.txt)"
  failures=$((failures + 1))
fi

# One console line into a closed pipe is forgiven (the console's guard), as in node.
echo 'console.log("x"); setTimeout(() => console.error("still here"), 100);' > once.cjs
# (the reader, true, is gone before kiv starts)
{ sleep 0.3; "$KIV" once.cjs 2> err.txt; echo $? > status.txt; } | true
status=$(cat status.txt)
if [ "$status" != 0 ] || [ "$(cat err.txt)" != "still here" ]; then
  printf 'one console line: exit %s, stderr:\n%s\n' "$status" "$(cat err.txt)"
  failures=$((failures + 1))
fi

exit $((failures > 0))
