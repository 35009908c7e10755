// A pool of four workers counting primes below limits handed out one job at a time; the results
// print in job order whatever order the workers finish in.
const { Worker, isMainThread, parentPort } = require("node:worker_threads");

if (!isMainThread) {
  parentPort.on("message", ({ id, limit }) => {
    const sieve = new Uint8Array(limit);
    let count = 0;
    for (let i = 2; i < limit; i++) {
      if (sieve[i]) continue;
      count++;
      for (let j = i * i; j < limit; j += i) sieve[j] = 1;
    }
    parentPort.postMessage({ id, limit, count });
  });
} else {
  const jobs = [200000, 50000, 1000000, 10, 300000, 7919, 100000, 2, 750000, 123456].map((limit, id) => ({ id, limit }));
  const results = new Array(jobs.length);
  let next = 0;
  let done = 0;
  const workers = Array.from({ length: 4 }, () => new Worker(__filename));
  const feed = (worker) => {
    if (next < jobs.length) worker.postMessage(jobs[next++]);
    else worker.terminate();
  };
  for (const worker of workers) {
    worker.on("message", (result) => {
      results[result.id] = result;
      if (++done === jobs.length) for (const { id, limit, count } of results) console.log(`job ${id}: ${count} primes below ${limit}`);
      feed(worker);
    });
    worker.on("error", (error) => { console.error(error); process.exitCode = 1; });
    feed(worker);
  }
}
