// The reader goes away: the waiting write is rejected with EPIPE and later writes answer true.
const w = Kiv.stdout.writer();
const waiting = w.write("z".repeat(1 << 20));
waiting.then((n) => console.error("resolved", n), (e) => {
  console.error("rejected", e.code, e.syscall);
  console.error("after:", w.write("more"));
});
