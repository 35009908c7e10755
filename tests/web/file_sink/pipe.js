// FileSink over a pipe (standard output): small writes are collected and answered with a promise
// that settles once they are out; a large write waits for the reader; end() waits for the rest;
// the process stays until every byte is written.
const w = Kiv.stdout.writer();
const chunk = "x".repeat(1000) + "\n";
const answers = [];
for (let i = 0; i < 10; i++) answers.push(w.write(chunk));
console.error("small writes answer with promises:", answers.every((a) => a instanceof Promise), answers[0] === answers[9]);
answers[0].then((n) => {
  console.error("settled with", n);
  const big = w.write("y".repeat(4 << 20) + "\n");
  console.error("a big write waits:", big instanceof Promise);
  const ended = w.end();
  console.error("end waits:", ended instanceof Promise);
  ended.then((total) => console.error("end gave", total));
});
