// The WebSocket class without a server: constructor checks and their texts, the attributes, sends
// while connecting and after closing, close arguments and the binary type.
function attempt(name, action) {
  try {
    const result = action();
    console.log(`${name}: ok${result === undefined ? "" : " " + result}`);
  } catch (error) {
    console.log(`${name}: ${error.name}${error.code ? " " + error.code : ""}: ${error.message}`);
  }
}

const url = "ws://127.0.0.1:1/";
attempt("length and constants", () => [WebSocket.length, WebSocket.name, WebSocket.CONNECTING, WebSocket.OPEN,
  WebSocket.CLOSING, WebSocket.prototype.CLOSED].join(" "));
attempt("constant is read-only", () => { "use strict"; WebSocket.OPEN = 5; });
attempt("no arguments", () => new WebSocket());
attempt("without new", () => WebSocket(url));
attempt("bad url", () => new WebSocket("not a url"));
attempt("ftp scheme", () => new WebSocket("ftp://example.com/"));
attempt("http scheme", () => new WebSocket("http://127.0.0.1:1/x?y").url);
attempt("fragment", () => new WebSocket("ws://h/#frag"));
attempt("empty fragment", () => new WebSocket("ws://h/#"));
attempt("duplicate protocols", () => new WebSocket(url, ["chat", "chat"]));
attempt("bad token first", () => new WebSocket(url, ["a", "b c", "a"]));
attempt("escaped protocol", () => new WebSocket(url, ["é\\"]));
attempt("empty protocol", () => new WebSocket(url, [""]));
attempt("protocol number", () => new WebSocket(url, 5));
try {
  new WebSocket("ws://h/" + "x".repeat(3000) + "#");
} catch (error) {
  const shown = error.message.slice("URL has fragment component ".length);
  console.log(`long url: shown ${shown.length} ${shown.slice(0, 8)} ${shown.slice(508, 517)} ${shown.slice(-3)}`);
}
attempt("unix without path", () => new WebSocket("ws+unix://"));
attempt("invalid proxy", () => new WebSocket(url, { proxy: "not a proxy" }));
attempt("string headers", () => new WebSocket(url, { headers: "x" }));
attempt("headers not a sequence", () => new WebSocket(url, { headers: [1] }));
attempt("headers bad pair", () => new WebSocket(url, { headers: [["a"]] }));
attempt("send on a plain object", () => WebSocket.prototype.send.call({}, "x"));
attempt("url getter on a plain object", () => Object.getOwnPropertyDescriptor(WebSocket.prototype, "url").get.call({}));

const ws = new WebSocket(url);
ws.onerror = () => {};
console.log(`state ${ws.readyState} binaryType ${ws.binaryType} bufferedAmount ${ws.bufferedAmount} protocol "${ws.protocol}" extensions "${ws.extensions}" url ${ws.url}`);
attempt("send while connecting", () => ws.send("x"));
attempt("ping while connecting", () => ws.ping());
attempt("send without arguments", () => ws.send());
attempt("send a SharedArrayBuffer", () => ws.send(new SharedArrayBuffer(4)));
attempt("send a shared view", () => ws.send(new Uint8Array(new SharedArrayBuffer(4))));
attempt("binaryType Blob", () => { ws.binaryType = "Blob"; });
attempt("binaryType after", () => ws.binaryType);
attempt("binaryType arraybuffer", () => { ws.binaryType = "arraybuffer"; return ws.binaryType; });
attempt("long reason with 4000", () => ws.close(4000, "r".repeat(124)));
attempt("long reason with 1000", () => ws.close(1000, "r".repeat(200)) ?? ws.readyState);
attempt("long reason when closing", () => ws.close(4000, "r".repeat(124)));
attempt("close again", () => ws.close() ?? ws.readyState);
for (const [what, data] of [["hello", "hello"], ["200 bytes", new ArrayBuffer(200)], ["70000 bytes", new Uint8Array(70000)],
  ["a blob", new Blob(["abc"])], ["123", 123]]) {
  const before = ws.bufferedAmount;
  ws.send(data);
  console.log(`after close, send ${what}: bufferedAmount +${ws.bufferedAmount - before}`);
}
const before = ws.bufferedAmount;
ws.ping();
ws.pong("x");
console.log(`after close, ping() and pong("x"): bufferedAmount +${ws.bufferedAmount - before}`);
ws.onclose = (event) => console.log(`close ${event.code} ${event.wasClean} "${event.reason}" state ${ws.readyState}`);

class Sub extends WebSocket {}
const sub = new Sub(url);
sub.onerror = () => {};
console.log(`subclass prototype ${Object.getPrototypeOf(sub) === Sub.prototype} instance ${sub instanceof WebSocket} ${sub instanceof EventTarget}`);
sub.terminate();
console.log(`terminate while connecting: state ${sub.readyState}`);
const handler = () => {};
sub.onopen = handler;
console.log(`onopen ${sub.onopen === handler} ${(sub.onopen = null, sub.onopen)}`);
const event = new CloseEvent("close", { code: 4000, reason: "r", wasClean: true });
console.log(`tags ${Object.prototype.toString.call(sub)} ${Object.prototype.toString.call(event)}`);
console.log(`CloseEvent ${event.type} ${event.code} ${event.reason} ${event.wasClean} ${event instanceof Event}`);
