// Two CPU-bound functions for the profilers' tests, run for about 400 ms.
function spin(count) {
  let total = 0;
  for (let i = 0; i < count; i++)
    total += Math.sqrt(i);
  return total;
}

function fib(n) {
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

const end = Date.now() + 400;
let sink = 0;
while (Date.now() < end) {
  sink += spin(2e5);
  sink += fib(18);
}
if (sink < 0)
  console.log(sink);
