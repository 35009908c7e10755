# Several loops serving one port (reusePort): the main thread and three Workers each answer, a
# handler that waits on a timer answers on every loop, one loop stopped while the others serve
# leaves no request unanswered, and the Workers end by themselves once their servers stop.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > loops.mjs <<'JS'
import { Worker, isMainThread, workerData, parentPort, threadId } from "node:worker_threads";
function serve(port) {
  const server = Kiv.serve({
    port,
    hostname: "127.0.0.1",
    development: false,
    reusePort: true,
    async fetch(req) {
      const path = new URL(req.url).pathname;
      if (path === "/late") await new Promise((resolve) => setTimeout(resolve, 5));
      if (path === "/stop") {
        if (isMainThread) return new Response("main");
        server.stop();
        return new Response("stopped " + threadId);
      }
      if (path === "/end") (isMainThread ? end : () => parentPort.postMessage("end"))();
      return new Response("loop " + threadId);
    },
  });
  return server;
}
let end;
if (isMainThread) {
  const server = serve(0);
  const workers = [];
  let ready = 0;
  let ended = false;
  const exits = [];
  end = () => {
    if (ended) return;
    ended = true;
    for (const worker of workers) worker.postMessage("stop");
    server.stop();
  };
  for (let i = 0; i < 3; i++) {
    const worker = new Worker(new URL(import.meta.url), { workerData: { port: server.port } });
    workers.push(worker);
    worker.on("message", (message) => {
      if (message === "ready" && ++ready === 3) console.log("ready", server.port);
      if (message === "end") end();
    });
    worker.on("exit", (code) => {
      exits.push(code);
      if (exits.length === 3) console.log("workers ended", exits.join(" "));
    });
  }
} else {
  const server = serve(workerData.port);
  // A once listener: after it the Worker has nothing left and ends by itself.
  parentPort.once("message", () => server.stop());
  parentPort.postMessage("ready");
}
JS

# One request a connection, eight at a time; prints one answer a line ("-" for a failure).
cat > client.mjs <<'JS'
import http from "node:http";
const [port, path, count] = [process.argv[2], process.argv[3], Number(process.argv[4])];
function get(p) {
  return new Promise((resolve) => {
    const req = http.get({ host: "127.0.0.1", port, path: p, agent: false, timeout: 5000 }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve(res.statusCode === 200 ? text : "-"));
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve("-"));
  });
}
const answers = [];
let next = 0;
async function lane() {
  while (next < count) {
    next++;
    answers.push(await get(path));
  }
}
await Promise.all(Array.from({ length: 8 }, lane));
console.log(answers.join("\n"));
JS

timeout -k 5 60 "$KIV" loops.mjs > loops.out 2> loops.err &
servers+=($!)
if ! wait_for_lines loops.out 1; then
  echo "loops: not ready"; cat loops.err; exit 1
fi
port=$(awk '/^ready/ { print $2 }' loops.out)
client() { timeout -k 5 60 "$KIV" client.mjs "$port" "$@"; }

# Connections spread over the port's sockets: 400 of them miss a loop with odds of (3/4)^400.
for path in / /late; do
  got=$(client "$path" 400 | sort | uniq -c | awk '{ print $2, $3 }')
  loops=$(echo "$got" | grep -c '^loop ')
  if [ "$loops" != 4 ] || echo "$got" | grep -q '^-'; then
    printf 'four loops on %s: %s\n' "$path" "$got"; failures=$((failures + 1))
  fi
done

# A Worker's loop stops its server; the other three keep answering every request.
stopped=""
for _ in $(seq 50); do
  answer=$(client /stop 1)
  case $answer in "stopped "*) stopped=${answer#stopped }; break ;; esac
done
if [ -z "$stopped" ]; then
  echo "no Worker's loop took /stop"; failures=$((failures + 1))
else
  got=$(client / 300 | sort | uniq -c | awk '{ print $2, $3 }')
  if [ "$(echo "$got" | grep -c '^loop ')" != 3 ] || echo "$got" | grep -q "^loop $stopped\$\|^-"; then
    printf 'after loop %s stopped: %s\n' "$stopped" "$got"; failures=$((failures + 1))
  fi
fi

# The end: every server stops, the Workers leave with 0 and the process ends by itself.
client /end 1 > /dev/null
wait "${servers[-1]}"
status=$?
want="ready $port
workers ended 0 0 0"
if [ "$status" != 0 ] || [ "$(cat loops.out)" != "$want" ]; then
  printf 'end: exit %s\n--- got:\n%s\n--- wanted:\n%s\n%s\n' "$status" "$(cat loops.out)" "$want" "$(cat loops.err)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
