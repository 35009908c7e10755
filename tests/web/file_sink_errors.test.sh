# A file writer whose target stops taking bytes must say so: 60 x 1 MB into a 50 MB tmpfs, and
# /dev/full (every write fails with ENOSPC). The failing write throws, later writes throw the same
# error, flush() and end() reject with it, and no unhandled rejection is left; Kiv.write into the
# full disk rejects; a program that does not catch the error fails instead of reporting success; a
# FIFO whose reader went away answers the same way.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
fixture="$KIV_TEST_DIR/file_sink/full_disk.js"

want_full() {
  printf '%s\n' \
    "write throws: ENOSPC errno=-28 syscall=write path=true | every later write throws: true" \
    "flush: rejected ENOSPC errno=-28 syscall=write path=true" \
    "end: rejected ENOSPC errno=-28 syscall=write path=true" \
    "end again: rejected ENOSPC errno=-28 syscall=write path=true" \
    "write after end: throws ENOSPC"
}

check_kiv dev_full 0 "$(want_full)" "" "$fixture" /dev/full 3
[ -s "$work/dev_full.err" ] && { echo "/dev/full: unexpected standard error:"; cat "$work/dev_full.err"; failures=$((failures + 1)); }

# Standard output on /dev/full: a descriptor sink, no path in the error.
out=$("$KIV" -e 'const w = Kiv.stdout.writer();
try { w.write("x".repeat(100)); console.error("write returned"); } catch (e) { console.error("write throws", e.code, e.path); }
w.end().then((n) => console.error("end resolved", n), (e) => console.error("end rejected", e.code));' 2>&1 >/dev/full)
if [ "$out" != "write throws ENOSPC undefined
end rejected ENOSPC" ]; then
  echo "Kiv.stdout.writer() on /dev/full:"; echo "$out"; failures=$((failures + 1))
fi

# A FIFO written from before it had a reader, whose reader then goes away.
mkfifo "$work/reader_gone.fifo"
( sleep 0.3; head -c 10 "$work/reader_gone.fifo" > /dev/null ) &
check_kiv fifo_reader_gone 0 $'big fails EPIPE\nafter: throws EPIPE\nend rejected EPIPE' "" \
  "$KIV_TEST_DIR/file_sink/fifo_reader_gone.js" "$work/reader_gone.fifo"
wait

disk="$work/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o size=50m none "$disk" 2>/dev/null; then
  echo "SKIP: the 50 MB tmpfs rows (cannot mount a tmpfs here; the /dev/full rows ran)"
  exit $((failures > 0))
fi
trap 'umount "$disk" 2>/dev/null; rm -rf "$work"' EXIT

check_kiv tmpfs_sink 0 "$(want_full)" "" "$fixture" "$disk/out.bin" 60
[ -s "$work/tmpfs_sink.err" ] && { echo "tmpfs: unexpected standard error:"; cat "$work/tmpfs_sink.err"; failures=$((failures + 1)); }
rm -f "$disk"/*

# Kiv.write of 60 MB at once.
check_kiv tmpfs_kiv_write 0 "rejected ENOSPC write" "" -e \
  "Kiv.write('$disk/all.bin', new Uint8Array(60 << 20)).then((n) => console.log('resolved', n), (e) => console.log('rejected', e.code, e.syscall));"
rm -f "$disk"/*

# A program that does not catch: it fails with ENOSPC, it never gets to report success.
check_kiv tmpfs_uncaught 1 "" "ENOSPC" -e \
  "const w = Kiv.file('$disk/out.bin').writer(); const mb = new Uint8Array(1 << 20);
for (let i = 0; i < 60; i++) w.write(mb);
w.end().then((n) => console.log('reported success', n));"
exit $((failures > 0))
