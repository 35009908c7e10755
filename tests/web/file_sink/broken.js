// The reader goes away: the waiting write is rejected with EPIPE, a later write throws it and end()
// rejects with it.
const w = Kiv.stdout.writer();
const waiting = w.write("z".repeat(1 << 20));
waiting.then((n) => console.error("resolved", n), (e) => {
  console.error("rejected", e.code, e.syscall);
  try {
    console.error("after: returned", w.write("more"));
  } catch (later) {
    console.error("after: throws", later.code);
  }
  w.end().then((n) => console.error("end resolved", n), (ended) => console.error("end rejected", ended.code));
});
