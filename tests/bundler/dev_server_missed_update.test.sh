# A page of the development server whose module changed before its hot-reload socket subscribed
# (an edit right after the page loaded) has missed that update: it is told to reload, with a
# second version message, while a page that was subscribed gets the update and nothing else.
# A script made after the change carries the page's next serial.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

project page \
  index.html '<!doctype html>
<html><head><title>page</title></head><body><script type="module" src="./main.ts"></script></body></html>' \
  main.ts 'const mark: string = "first";
document.body.dataset.mark = mark;
import.meta.hot.accept();'
"$KIV" ./index.html --port=0 >"$work/server.log" 2>"$work/server.err" </dev/null &
servers+=($!)
wait_for_lines "$work/server.log" 3 || { echo "the dev server did not start: $(cat "$work/server.err")"; exit 1; }
url=$(sed -n 's/^url: //p' "$work/server.log")

cat >"$work/client.mjs" <<'JS'
import { writeFileSync } from "node:fs";
const [base, file] = process.argv.slice(2);
const check = (ok, what) => { if (!ok) { console.log("FAIL: " + what); process.exitCode = 1; } };
// A hot-reload socket with its messages in order, each by its first letter.
const open = () => new Promise((resolve, reject) => {
  const ws = new WebSocket(base.replace(/^http/, "ws") + "_kiv/hmr");
  ws.binaryType = "arraybuffer";
  const queue = [], waiting = [];
  ws.onmessage = (event) => {
    const letter = String.fromCharCode(new Uint8Array(event.data)[0]);
    waiting.length > 0 ? waiting.shift()(letter) : queue.push(letter);
  };
  ws.onerror = reject;
  ws.onopen = () => resolve({
    send: (...texts) => texts.forEach((text) => ws.send(text)),
    next: () => queue.length > 0 ? Promise.resolve(queue.shift()) : new Promise((done) => waiting.push(done)),
    close: () => ws.close(),
  });
});
// What a page running the script of `generation` hears on its first messages, up to the route's
// answer to a second path report: "n" alone, or "V" after it when it is told to reload.
const hello = async (socket, generation) => {
  check(await socket.next() === "V", "the socket's first message is not the version");
  socket.send("she", "n/", "i" + generation, "n/");
  const heard = [await socket.next(), await socket.next()];
  if (heard[1] !== "n") heard.push(await socket.next());
  return heard.join("");
};

// The page's script and what it tells the socket: its generation and serial.
const scriptOf = async () => {
  const path = (await (await fetch(base)).text()).match(/\/_kiv\/client\/[^"]*\.js/)[0];
  const text = await (await fetch(base + path.slice(1))).text();
  return { path, serial: /serial: (\d+)/.exec(text)?.[1], generation: path.slice(-11, -3) };
};
const first = await scriptOf();
check(first.serial !== undefined, "the page's script carries no serial");
const subscribed = await open();
check(await hello(subscribed, first.generation + first.serial) === "nn", "a current page is told to reload");
writeFileSync(file, 'const mark: string = "second";\ndocument.body.dataset.mark = mark;\nimport.meta.hot.accept();\n');
check(await subscribed.next() === "u", "the subscribed page got no update");
subscribed.send("i" + first.generation + first.serial, "n/");
check(await subscribed.next() === "n", "a page that got the update is told to reload");

const late = await open();
check(await hello(late, first.generation + first.serial) === "nVn", "a page that missed the update is not told to reload");
const second = await scriptOf();
check(second.path === first.path && second.serial !== first.serial, `the script after the change: ${JSON.stringify(second)}`);
const fresh = await open();
check(await hello(fresh, second.generation + second.serial) === "nn", "a page of the new script is told to reload");
for (const socket of [subscribed, late, fresh]) socket.close();
JS
timeout 120 "$KIV" "$work/client.mjs" "$url" "$work/page/main.ts" || { echo "client failed; server: $(cat "$work/server.err")"; exit 1; }
