// A FIFO's writer opened before the FIFO had a reader (the open waits on the pool); the reader
// takes a few bytes and goes: the waiting write is rejected with EPIPE, a later write throws it and
// end() rejects with it. The big write fails either way: thrown when the reader was gone already,
// rejected when it goes while the write waits. Usage: fifo_reader_gone.js <fifo>
const w = Kiv.file(process.argv[2]).writer();
const later = () => { try { return w.write("b".repeat(1 << 20)); } catch (e) { return "throws " + e.code; } };
w.write("a".repeat(100)).then(() => {
  Promise.resolve(later()).then((v) => console.log(String(v).startsWith("throws ") ? `big fails ${v.slice(7)}` : `big: ${v}`), (e) => console.log("big fails", e.code)).then(() => {
    console.log("after:", later());
    Promise.resolve(w.end()).then((v) => console.log("end resolved", v), (e) => console.log("end rejected", e.code));
  });
});
