// 10 MB through console.log / console.error, then process.stdout / process.stderr, and exit.
const useStderr = process.env.FULL_OUTPUT_STREAM === "stderr";
const log = useStderr ? console.error : console.log;
const stream = useStderr ? process.stderr : process.stdout;
for (let i = 0; i < 100000; i++) log(`log ${i} `.padEnd(49, "x"));
for (let i = 0; i < 100000; i++) stream.write(`write ${i} `.padEnd(49, "y") + "\n");
