// 200 objects of 100 KB put, then got, 10 at a time, by Kiv.S3Client under kiv or by
// @aws-sdk/client-s3 under node, on the server at 127.0.0.1:$S3_BENCH_PORT (bucket "bench").
// Each workload runs once to warm up, then five times; prints {"rows": [[name, median ns]...]}.
const endpoint = `http://127.0.0.1:${process.env.S3_BENCH_PORT}`;
const kiv = typeof Kiv !== "undefined";
const N = 200, WIDTH = 10;
const body = new Uint8Array(100 * 1024).map((_, i) => i & 255);
let put, get;
if (kiv) {
  const client = new Kiv.S3Client({ accessKeyId: "S3RVER", secretAccessKey: "S3RVER", endpoint, bucket: "bench", region: "us-east-1" });
  put = key => client.write(key, body);
  get = key => client.file(key).bytes();
} else {
  const { S3Client, PutObjectCommand, GetObjectCommand } = await import("@aws-sdk/client-s3");
  const client = new S3Client({ endpoint, region: "us-east-1", forcePathStyle: true, credentials: { accessKeyId: "S3RVER", secretAccessKey: "S3RVER" } });
  put = key => client.send(new PutObjectCommand({ Bucket: "bench", Key: key, Body: body }));
  get = async key => (await client.send(new GetObjectCommand({ Bucket: "bench", Key: key }))).Body.transformToByteArray();
}
// Ten workers take the next key until all are done.
async function run(op) {
  let next = 0;
  const worker = async () => { while (next < N) await op(`object-${next++}`); };
  await Promise.all(Array.from({ length: WIDTH }, worker));
}
async function time(op) {
  await run(op);
  const times = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await run(op);
    times.push(performance.now() - started);
  }
  return times.sort((a, b) => a - b)[2] * 1e6;
}
const check = await (async () => { await put("check"); return (await get("check")).length; })();
if (check !== body.length) throw new Error("read back " + check + " bytes");
const rows = [["200 PUTs of 100 KB, 10 at a time", await time(put)], ["200 GETs of 100 KB, 10 at a time", await time(get)]];
console.log(JSON.stringify({ rows }));
