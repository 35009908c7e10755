# Kiv.udpSocket: sendMany to an unconnected socket (payload, port, address triples of strings,
# buffers and views) and from a connected one (payloads only), with its argument errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > many.mjs <<'JS'
const got = [];
let done;
const finished = new Promise((resolve) => (done = resolve));
const receiver = await Kiv.udpSocket({ hostname: "127.0.0.1", port: 0, socket: {
  data(s, data, port, address) { got.push(`${data}`); if (got.length === 6) done(); },
}});
const sender = await Kiv.udpSocket({ hostname: "127.0.0.1", port: 0 });
const p = receiver.port;
console.log("sent", sender.sendMany(["one", p, "127.0.0.1", Buffer.from("two"), p, "127.0.0.1", new Uint8Array([116, 104, 114, 101, 101]), p, "127.0.0.1"]));
console.log("empty", sender.sendMany([]));
const connected = await Kiv.udpSocket({ hostname: "127.0.0.1", port: 0, connect: { hostname: "127.0.0.1", port: p } });
console.log("connected sent", connected.sendMany(["four", new String("five"), new DataView(new TextEncoder().encode("six").buffer)]));
await finished;
console.log(got.sort().join(","));
for (const [label, call] of [
  ["not an array", () => sender.sendMany("x")],
  ["no argument", () => sender.sendMany()],
  ["two elements", () => sender.sendMany(["x", p])],
  ["bad payload", () => sender.sendMany([5, p, "127.0.0.1"])],
  ["bad address", () => sender.sendMany(["x", p, "nowhere"])],
  ["connected bad payload", () => connected.sendMany([{}])],
]) {
  try { console.log(label, "accepted", call()); } catch (e) { console.log(label, e.code ?? "-", e.message); }
}
sender.close();
try { sender.sendMany([]); } catch (e) { console.log("closed", e.message); }
connected.close();
receiver.close();
JS
check_run many 0 "sent 3
empty 0
connected sent 3
five,four,one,six,three,two
not an array ERR_INVALID_ARG_TYPE Expected first argument to be a array for 'sendMany'.
no argument - Expected 1 argument, got 0
two elements - Expected 3 arguments for each packet
bad payload - Expected ArrayBufferView or string as payload
bad address - Invalid address
connected bad payload - Expected ArrayBufferView or string as payload
closed Socket is closed" "" many.mjs
exit $((failures > 0))
