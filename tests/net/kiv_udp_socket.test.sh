# Kiv.udpSocket on loopback: bound sockets and their addresses, datagrams both ways with the
# sender's port and address, binary types, a connected socket, close, and the errors of bind, send
# and the handlers.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > udp.mjs <<'EOF'
const got = [];
let arrived;
const next = () => new Promise((resolve) => (arrived = resolve));
const receiver = await Kiv.udpSocket({
  hostname: "127.0.0.1",
  socket: { data(socket, data, port, address) { got.push([socket === receiver, data.constructor.name, String(Buffer.from(data)), port, address]); arrived(); } },
});
const sender = await Kiv.udpSocket({ hostname: "127.0.0.1", binaryType: "uint8array", socket: { data(s, data, port) { got.push(["reply", data.constructor.name, String(Buffer.from(data)), port === receiver.port]); arrived(); } } });
console.log("bound", receiver.port > 0, receiver.hostname, JSON.stringify({ ...receiver.address, port: receiver.address.port === receiver.port }), receiver.closed);
let wait = next();
console.log("sent", sender.send("ping", receiver.port, "127.0.0.1"));
await wait;
wait = next();
receiver.send(new Uint8Array([112, 111, 110, 103]), sender.port, "127.0.0.1");
await wait;
console.log(JSON.stringify(got).replaceAll(String(sender.port), "SENDER"));

// A connected socket sends without an address and reports its peer.
const connected = await Kiv.udpSocket({ hostname: "127.0.0.1", connect: { hostname: "127.0.0.1", port: receiver.port } });
console.log("remote", connected.remoteAddress.port === receiver.port, connected.remoteAddress.address);
wait = next();
connected.send("via connect");
await wait;
console.log(got.at(-1)[2], got.at(-1)[3] === connected.port);
for (const call of [() => connected.send("x", receiver.port, "127.0.0.1"), () => sender.send("x"), () => sender.send(5, 1, "127.0.0.1"), () => sender.send("x", 1, "not an ip")])
  try { call(); console.log("no error"); } catch (e) { console.log(e.code, e.message); }

// Binding a taken port, and an address this host does not have.
for (const options of [{ hostname: "127.0.0.1", port: receiver.port }, { hostname: "192.0.2.1", port: 0 }])
  await Kiv.udpSocket(options).then(() => console.log("bound"), (e) => console.log(e.message.replace(String(receiver.port), "PORT"), e.code, e.syscall, e.errno, e.address, e.port === receiver.port));
try { await Kiv.udpSocket({ socket: { data: 5 } }); } catch (e) { console.log(e.code, e.message); }

for (const socket of [receiver, sender, connected]) socket.close();
console.log("closed", receiver.closed, sender.closed);
try { sender.send("late", 1, "127.0.0.1"); } catch (e) { console.log(e.code, e.message); }
sender.close();
EOF
check_run udp 0 'bound true 127.0.0.1 {"address":"127.0.0.1","family":"IPv4","port":true} false
sent true
[[true,"Buffer","ping",SENDER,"127.0.0.1"],["reply","Uint8Array","pong",true]]
remote true 127.0.0.1
via connect true
ERR_SOCKET_DGRAM_IS_CONNECTED Already connected
ERR_SOCKET_DGRAM_NOT_CONNECTED Expected a port and an address to send to
ERR_INVALID_ARG_TYPE Expected a string, an ArrayBuffer or a typed array to send
ERR_INVALID_ARG_VALUE Expected an IP address to send to
bind EADDRINUSE 127.0.0.1:PORT EADDRINUSE bind -98 127.0.0.1 true
bind EADDRNOTAVAIL 192.0.2.1 EADDRNOTAVAIL bind -99 192.0.2.1 false
ERR_INVALID_ARG_TYPE Expected the socket callbacks to be functions
closed true true
ERR_SOCKET_DGRAM_NOT_RUNNING Socket is closed' "" udp.mjs

exit $((failures > 0))
