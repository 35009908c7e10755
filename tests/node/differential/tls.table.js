// node:tls: createSecureContext's options and errors, checkServerIdentity, the constants, and a
// server and client on loopback with the certificates of tls_keys/ (a test CA, a server
// certificate for localhost, 127.0.0.1 and *.kiv.test signed by it, and a self-signed one): the
// peer certificate's shape, cipher, protocol, ALPN, SNI, authorization errors and the TLSSocket
// before and after its handshake. Ports and the bytes of a session are never recorded.
const tls = require("tls");
const emitterRows = require("./emitter_rows");
const net = require("net");
const fs = require("fs");
const path = require("path");
const rows = {};
const keys = Object.fromEntries(["ca-cert", "server-cert", "server-key", "self-cert", "self-key"].map((name) => [name, fs.readFileSync(path.join(__dirname, "tls_keys", `${name}.pem`))]));
const serverOptions = { key: keys["server-key"], cert: keys["server-cert"] };
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
// The text of an error the TLS library raised names its own source files: only its code is kept.
const errorFacts = (error) => error && { name: error.name, code: error.code, message: error.code?.startsWith("ERR_SSL_") ? "(library text)" : error.message.replace(/:\d+$/, ":port") };

// A server with `options` on 127.0.0.1, a client connecting with `clientOptions`; `inspect` is
// given both sockets once the client's 'secureConnect' (or 'error') came, and its result is the row's.
function conversation(options, clientOptions, inspect, record) {
  return new Promise((resolve) => {
    let serverSocket, clientReady = false, settled = false, client;
    const server = tls.createServer({ ...serverOptions, ...options }, (socket) => { serverSocket = socket; socket.on("error", () => {}); socket.resume(); ready(); });
    server.on("tlsClientError", (error) => record?.("tlsClientError", errorFacts(error)));
    const finish = (error) => {
      if (settled) return;
      settled = true;
      const result = inspect(client, serverSocket, error);
      client.destroy();
      setTimeout(() => server.close(() => resolve(result)), 10);
    };
    // Both ends are asked once both have finished their handshake.
    const ready = () => { if (clientReady && serverSocket) setImmediate(() => finish(null)); };
    server.listen(0, "127.0.0.1", () => {
      client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...clientOptions });
      client.on("secureConnect", () => { clientReady = true; ready(); });
      client.on("error", (error) => finish(error));
    });
  });
}
const trusted = { ca: keys["ca-cert"], servername: "localhost" };
const sortedKeys = (object) => object && Object.keys(object).sort();

rows["DEFAULT_MIN_VERSION"] = () => tls.DEFAULT_MIN_VERSION;
rows["DEFAULT_MAX_VERSION"] = () => tls.DEFAULT_MAX_VERSION;
rows["DEFAULT_ECDH_CURVE"] = () => tls.DEFAULT_ECDH_CURVE;
rows["DEFAULT_CIPHERS"] = () => [typeof tls.DEFAULT_CIPHERS, tls.DEFAULT_CIPHERS.split(":").includes("TLS_AES_256_GCM_SHA384")];
rows["CLIENT_RENEG_LIMIT"] = () => tls.CLIENT_RENEG_LIMIT;
rows["CLIENT_RENEG_WINDOW"] = () => tls.CLIENT_RENEG_WINDOW;
rows["getCiphers"] = () => { const list = tls.getCiphers(); return [Array.isArray(list), list.every((name) => name === name.toLowerCase()), ["tls_aes_128_gcm_sha256", "ecdhe-rsa-aes128-gcm-sha256", "aes128-sha"].map((name) => list.includes(name))]; };
rows["rootCertificates"] = () => [Array.isArray(tls.rootCertificates), Object.isFrozen(tls.rootCertificates), tls.rootCertificates.length > 100, tls.rootCertificates.every((pem) => pem.startsWith("-----BEGIN CERTIFICATE-----\n") && pem.endsWith("-----END CERTIFICATE-----"))];
rows["rootCertificates.includes"] = () => tls.rootCertificates.includes(String(keys["ca-cert"]).trim());
rows["rootCertificates.map"] = () => new Set(tls.rootCertificates.map((pem) => typeof pem)).size;

rows["createSecureContext"] = () => { const context = tls.createSecureContext(); return [typeof context, context.constructor.name, typeof context.context]; };
rows["createSecureContext{key}{cert}"] = () => typeof tls.createSecureContext(serverOptions).context;
rows["createSecureContext bad"] = () => [
  1, { key: "not a key", cert: keys["server-cert"] }, { key: keys["server-key"], cert: "not a cert" }, { key: keys["self-key"], cert: keys["server-cert"] },
  { ciphers: "NOT-A-CIPHER" }, { ciphers: 1 }, { minVersion: "TLSv9" }, { maxVersion: "SSLv3" }, { minVersion: "TLSv1.3", maxVersion: "TLSv1.2" },
  { secureProtocol: "NoSuchMethod" }, { secureProtocol: 1 }, { ecdhCurve: "no-such-curve" }, { ecdhCurve: 1 }, { ca: 1 }, { ca: "not a cert" }, { cert: 1 },
  { key: 1 }, { key: { pem: keys["server-key"] } }, { sessionTimeout: "x" }, { ticketKeys: Buffer.alloc(10) }, { sigalgs: 1 }, { sigalgs: "" }, { privateKeyEngine: 1 },
  { pfx: "not a pfx" }, { dhparam: "not dh" }, { honorCipherOrder: "x" }, { crl: 1 }, { clientCertEngine: 1 }, { sessionIdContext: 1 },
].map((options) => attempt(() => typeof tls.createSecureContext(options)));
rows["createSecureContext{minVersion}{maxVersion}"] = () => [["TLSv1.2", "TLSv1.3"], ["TLSv1", "TLSv1.2"], ["TLSv1.3", "TLSv1.3"]].map(([minVersion, maxVersion]) => attempt(() => typeof tls.createSecureContext({ minVersion, maxVersion })));
rows["createSecureContext{ciphers}{ecdhCurve}{honorCipherOrder}"] = () => [{ ciphers: "ECDHE-RSA-AES128-GCM-SHA256" }, { ecdhCurve: "auto" }, { ecdhCurve: "P-256:X25519" }, { honorCipherOrder: true }, { ciphers: "TLS_AES_128_GCM_SHA256" }].map((options) => attempt(() => typeof tls.createSecureContext(options)));
rows["createSecureContext{ca} an array"] = () => attempt(() => typeof tls.createSecureContext({ ca: [keys["ca-cert"], String(keys["self-cert"])] }));

const peer = (subject, subjectaltname) => ({ subject, subjectaltname });
const identities = {
  "matching CN": ["a.com", peer({ CN: "a.com" })],
  "CN not matching": ["a.com", peer({ CN: "b.com" })],
  "wildcard CN": ["x.a.com", peer({ CN: "*.a.com" })],
  "wildcard too deep": ["x.y.a.com", peer({ CN: "*.a.com" })],
  "SAN DNS": ["b.com", peer({ CN: "a.com" }, "DNS:b.com, DNS:c.com")],
  "SAN present, CN ignored": ["a.com", peer({ CN: "a.com" }, "DNS:b.com")],
  "SAN wildcard": ["x.b.com", peer({}, "DNS:*.b.com")],
  "SAN partial wildcard": ["xyz.b.com", peer({}, "DNS:x*.b.com")],
  "IP in SAN": ["127.0.0.1", peer({}, "IP Address:127.0.0.1")],
  "IP not in SAN": ["127.0.0.2", peer({ CN: "127.0.0.2" }, "IP Address:127.0.0.1")],
  "IP without SAN": ["127.0.0.1", peer({ CN: "127.0.0.1" })],
  "ipv6 in SAN": ["::1", peer({}, "IP Address:0:0:0:0:0:0:0:1")],
  "URI only": ["a.com", peer({}, "URI:http://a.com/")],
  "no subject": ["a.com", peer(undefined)],
  "trailing dot": ["a.com.", peer({ CN: "a.com" })],
  "upper case": ["A.COM", peer({ CN: "a.com" })],
  "CN array": ["b.com", peer({ CN: ["a.com", "b.com"] })],
  "empty host": ["", peer({ CN: "a.com" })],
  "SAN with quoted comma": ["a.com", peer({}, 'DNS:"a.com, b.com"')],
};
for (const [label, [host, cert]] of Object.entries(identities)) {
  rows[`checkServerIdentity ${label}`] = () => { const error = tls.checkServerIdentity(host, cert); return error === undefined ? "ok" : [error.name, error.code, error.message, error.reason, error.host, error.cert === cert]; };
}

rows["createServer bad"] = () => [1, { key: 1 }, { SNICallback: 1 }, { ALPNProtocols: 1 }, { handshakeTimeout: "x" }, { sessionTimeout: -1 }, { ALPNCallback: 1 }, { ALPNCallback() {}, ALPNProtocols: ["a"] }].map((options) => attempt(() => typeof tls.createServer(options)));
rows["Server#getTicketKeys and setTicketKeys"] = () => { const server = tls.createServer(serverOptions); const keysBefore = server.getTicketKeys(); return [Buffer.isBuffer(keysBefore), keysBefore.length, attempt(() => server.setTicketKeys(Buffer.alloc(48))), attempt(() => server.setTicketKeys(Buffer.alloc(10))), attempt(() => server.setTicketKeys("x"))]; };
rows["Server#addContext bad"] = () => { const server = tls.createServer(serverOptions); return [attempt(() => server.addContext()), attempt(() => server.addContext("a.com", 1)), attempt(() => server.addContext("a.com", serverOptions))]; };
rows["Server#setSecureContext bad"] = () => { const server = tls.createServer(serverOptions); return [attempt(() => server.setSecureContext(1)), attempt(() => server.setSecureContext({ key: "x", cert: "y" })), attempt(() => server.setSecureContext(serverOptions))]; };
rows["Server is a net.Server"] = () => { const server = tls.createServer(serverOptions); return [server instanceof net.Server, server instanceof tls.Server, server.listening, server.address()]; };

rows["TLSSocket before connect"] = () => {
  const socket = new tls.TLSSocket(new net.Socket());
  const facts = [socket.encrypted, socket.authorized, socket.authorizationError, socket.alpnProtocol, socket.servername, attempt(() => socket.getPeerCertificate()), attempt(() => socket.getCertificate()),
    attempt(() => socket.getCipher()), attempt(() => socket.getProtocol()), attempt(() => socket.getSession()), attempt(() => socket.isSessionReused()), attempt(() => socket.getFinished()),
    attempt(() => socket.getPeerFinished()), attempt(() => socket.getEphemeralKeyInfo()), attempt(() => socket.getSharedSigalgs()), attempt(() => socket.getTLSTicket()), attempt(() => socket.getX509Certificate()),
    attempt(() => socket.getPeerX509Certificate())];
  socket.destroy();
  return facts;
};
// A TLSSocket made without a connection (or over a stream that is not a socket) waits for one.
rows["TLSSocket without a socket"] = () => {
  const { Duplex } = require("stream");
  const shape = (socket) => { const facts = [socket instanceof net.Socket, socket.encrypted, typeof socket._handle, socket.connecting, socket.readyState, socket.pending, socket.readable, socket.writable, attempt(() => socket.getPeerCertificate())]; socket.destroy(); return facts; };
  return [shape(new tls.TLSSocket()), shape(new tls.TLSSocket(undefined, {})), shape(new tls.TLSSocket(null, { isServer: true })), shape(new tls.TLSSocket(new Duplex({ read() {}, write(chunk, encoding, done) { done(); } }))),
    [1, {}].map((socket) => { try { new tls.TLSSocket(socket); return "made"; } catch (error) { return error.name; } })];
};
// end() shuts the session down as I/O: what the turn queued (ticks, microtasks) runs before 'prefinish'.
rows["TLSSocket#end order"] = (record) => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => { socket.on("error", () => {}); socket.resume(); socket.on("end", () => socket.end()); });
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted }, () => {
      client.on("prefinish", () => record("prefinish", client.writableFinished));
      client.on("finish", () => record("finish"));
      client.end();
      record("after end", client.writableFinished);
      process.nextTick(() => record("tick"));
      queueMicrotask(() => record("microtask"));
    });
    client.on("close", () => server.close(() => resolve()));
  });
});
// The same over a socket given to connect(): the session ends once its stream has ended.
rows["TLSSocket#end order{socket}"] = (record) => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => { socket.on("error", () => {}); socket.resume(); socket.on("end", () => socket.end()); });
  server.listen(0, "127.0.0.1", () => {
    const raw = net.connect(server.address().port, "127.0.0.1");
    const client = tls.connect({ socket: raw, ...trusted }, () => {
      client.on("prefinish", () => record("prefinish", client.writableFinished));
      client.on("finish", () => record("finish"));
      client.end();
      record("after end", client.writableFinished);
      process.nextTick(() => record("tick"));
      queueMicrotask(() => record("microtask"));
    });
    client.on("close", () => server.close(() => resolve()));
  });
});
// A write is a request even when its bytes go out at once: its callback comes at the next
// immediates, before the script's own, and end(data) waits for it before shutting down.
rows["TLSSocket#write order"] = (record) => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => { socket.on("error", () => {}); socket.resume(); socket.on("end", () => socket.end()); });
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted }, () => {
      setImmediate(() => record("immediate before"));
      client.write("a", () => record("write a"));
      client.write("b", () => record("write b"));
      record("after write");
      process.nextTick(() => record("tick"));
      setImmediate(() => {
        record("immediate");
        client.on("prefinish", () => record("prefinish", client.writableFinished));
        client.on("finish", () => record("finish"));
        client.end("c", () => record("end callback"));
        setImmediate(() => record("immediate after end"));
      });
    });
    client.on("close", () => server.close(() => resolve()));
  });
});
rows["connect bad"] = () => [[{ port: 1, ALPNProtocols: 1 }], [{ port: 1, minVersion: "x" }], [{ port: 1, session: 1 }], [{ port: 1, ca: 1 }], [{ port: 1, ciphers: "NOT-A-CIPHER" }]]
  .map((args) => attempt(() => { const socket = tls.connect(...args); socket.on("error", () => {}); return "connecting"; }));
rows["connect while connecting"] = () => new Promise((resolve) => {
  const socket = tls.connect({ port: 9, host: "127.0.0.1" });
  const facts = [socket.encrypted, socket.connecting, socket.authorized, socket.alpnProtocol, attempt(() => socket.getPeerCertificate()), attempt(() => socket.getCipher()), attempt(() => socket.getProtocol())];
  socket.on("error", (error) => { facts.push(error.code); resolve(facts); });
});
rows["connect trusted"] = () => conversation({}, trusted, (client, server) => [client.authorized, client.authorizationError, client.encrypted, client.getProtocol(), client.alpnProtocol, client.servername, server.servername, server.authorized]);
rows["TLSSocket#getPeerCertificate shape"] = () => conversation({}, trusted, (client) => {
  const cert = client.getPeerCertificate();
  return { keys: sortedKeys(cert), subject: cert.subject, issuer: cert.issuer, subjectaltname: cert.subjectaltname, valid_from: cert.valid_from, valid_to: cert.valid_to,
    serialNumber: cert.serialNumber, bits: cert.bits, exponent: cert.exponent, ext_key_usage: cert.ext_key_usage, ca: cert.ca, fingerprint: cert.fingerprint, fingerprint256: cert.fingerprint256,
    fingerprint512: cert.fingerprint512, raw: Buffer.isBuffer(cert.raw), pubkey: Buffer.isBuffer(cert.pubkey), modulusLength: cert.modulus?.length, asn1Curve: cert.asn1Curve, infoAccess: cert.infoAccess,
    subjectPrototype: Object.getPrototypeOf(cert.subject) === null };
});
rows["TLSSocket#getPeerCertificate detailed"] = () => conversation({}, trusted, (client) => {
  const cert = client.getPeerCertificate(true);
  return [sortedKeys(cert.issuerCertificate), cert.issuerCertificate.subject, cert.issuerCertificate.issuerCertificate === cert.issuerCertificate, cert.issuerCertificate.ca, sortedKeys(client.getCertificate())];
});
rows["TLSSocket#getCertificate of the server"] = () => conversation({}, trusted, (client, server) => { const cert = server.getCertificate(); return [cert.subject, cert.subjectaltname, client.getCertificate()]; });
rows["TLSSocket#getCipher"] = () => conversation({}, trusted, (client) => client.getCipher());
rows["TLSSocket#getCipher TLSv1.2"] = () => conversation({}, { ...trusted, maxVersion: "TLSv1.2", ciphers: "ECDHE-RSA-AES128-GCM-SHA256" }, (client) => [client.getCipher(), client.getProtocol()]);
rows["TLSSocket#getEphemeralKeyInfo"] = () => conversation({}, { ...trusted, ecdhCurve: "X25519" }, (client, server) => [client.getEphemeralKeyInfo(), server.getEphemeralKeyInfo()]);
rows["TLSSocket#getSharedSigalgs"] = () => conversation({}, trusted, (client, server) => [Array.isArray(client.getSharedSigalgs()), Array.isArray(server.getSharedSigalgs())]);
rows["TLSSocket#getFinished and getPeerFinished"] = () => conversation({}, trusted, (client, server) => [Buffer.isBuffer(client.getFinished()), client.getFinished().equals(server.getPeerFinished()), client.getPeerFinished().equals(server.getFinished())]);
rows["TLSSocket#exportKeyingMaterial"] = () => conversation({}, trusted, (client, server) => [client.exportKeyingMaterial(16, "label").equals(server.exportKeyingMaterial(16, "label")), client.exportKeyingMaterial(8, "label", Buffer.from("ctx")).length,
  attempt(() => client.exportKeyingMaterial(-1, "x")), attempt(() => client.exportKeyingMaterial(16)), attempt(() => client.exportKeyingMaterial(16, "x", "ctx")), attempt(() => client.exportKeyingMaterial("16", "x"))]);
rows["TLSSocket#getSession and isSessionReused"] = () => conversation({}, { ...trusted, maxVersion: "TLSv1.2" }, (client) => [Buffer.isBuffer(client.getSession()), client.isSessionReused(), Buffer.isBuffer(client.getTLSTicket())]);
rows["TLSSocket#setMaxSendFragment"] = () => conversation({}, trusted, (client) => [client.setMaxSendFragment(512), client.setMaxSendFragment(16384), attempt(() => client.setMaxSendFragment(100)), attempt(() => client.setMaxSendFragment("x"))]);
rows["TLSSocket#getX509Certificate and getPeerX509Certificate"] = () => conversation({}, trusted, (client, server) => [client.getX509Certificate(), client.getPeerX509Certificate()?.subject, server.getX509Certificate()?.subject]);
rows["TLSSocket#renegotiate on TLSv1.3"] = (record) => conversation({}, trusted, (client) => { const r = client.renegotiate({}, (error) => record("renegotiate callback", errorFacts(error))); return r; });
rows["TLSSocket#disableRenegotiation"] = () => conversation({}, trusted, (client) => client.disableRenegotiation());
rows["TLSSocket#enableTrace"] = () => typeof tls.TLSSocket.prototype.enableTrace;
rows["TLSSocket#setKeyCert"] = () => conversation({}, trusted, (client) => [attempt(() => client.setKeyCert(1)), attempt(() => client.setKeyCert(tls.createSecureContext(serverOptions)))]);

// Version ranges that leave one side, or both, without a protocol, and the old any-version methods:
// what each side reports (the side that has nothing to offer tells the other with an alert).
rows["connect{minVersion}{maxVersion} ranges"] = async () => {
  const cases = [
    [{ maxVersion: "TLSv1.1" }, {}], [{}, { maxVersion: "TLSv1.1" }], [{ maxVersion: "TLSv1.1" }, { maxVersion: "TLSv1.1" }],
    [{ minVersion: "TLSv1.3", maxVersion: "TLSv1.2" }, { minVersion: "TLSv1.3" }], [{ maxVersion: "TLSv1.2" }, { minVersion: "TLSv1.3" }],
    [{ secureProtocol: "SSLv23_method" }, {}], [{}, { secureProtocol: "SSLv23_method" }],
    [{ minVersion: "TLSv1.3" }, { secureProtocol: "SSLv23_server_method" }], [{ secureProtocol: "TLS_method" }, { secureProtocol: "TLSv1_2_method" }],
  ];
  const results = [];
  for (const [clientOptions, options] of cases) {
    let serverError = null;
    const result = await conversation(options, { ...trusted, ...clientOptions }, (client, server, error) => [errorFacts(error), error ? null : client.getProtocol()], (event, facts) => { serverError = facts.code; });
    results.push([clientOptions, options, ...result, serverError]);
  }
  return results;
};
rows["connect{ALPNProtocols}"] = () => conversation({ ALPNProtocols: ["h2", "http/1.1"] }, { ...trusted, ALPNProtocols: ["http/1.1", "spdy"] }, (client, server) => [client.alpnProtocol, server.alpnProtocol]);
rows["connect{ALPNProtocols} no overlap"] = (record) => conversation({ ALPNProtocols: ["h2"] }, { ...trusted, ALPNProtocols: ["http/1.1"] }, (client, server, error) => [errorFacts(error), client.alpnProtocol], record);
rows["connect{ALPNProtocols} server without"] = () => conversation({}, { ...trusted, ALPNProtocols: ["h2"] }, (client) => client.alpnProtocol);
rows["createServer{ALPNCallback}"] = (record) => conversation({ ALPNCallback: ({ servername, protocols }) => { record("callback", servername, protocols); return protocols[1]; } }, { ...trusted, ALPNProtocols: ["a", "b"] }, (client) => client.alpnProtocol);
rows["createServer{ALPNCallback} refuses"] = (record) => conversation({ ALPNCallback: () => undefined }, { ...trusted, ALPNProtocols: ["a"] }, (client, server, error) => errorFacts(error), record);
rows["createServer{SNICallback}"] = (record) => conversation({ SNICallback: (name, callback) => { record("sni", name); callback(null, tls.createSecureContext(serverOptions)); } }, { ...trusted, servername: "www.kiv.test" }, (client) => [client.authorized, client.servername]);
rows["createServer{SNICallback} fails"] = (record) => conversation({ SNICallback: (name, callback) => callback(new Error("no context for you")) }, { ...trusted, servername: "x.kiv.test" }, (client, server, error) => errorFacts(error), record);
rows["createServer{SNICallback} fails later"] = (record) => conversation({ SNICallback: (name, callback) => setTimeout(() => callback(new Error("no context yet")), 10) }, { ...trusted, servername: "x.kiv.test" }, (client, server, error) => errorFacts(error), record);
// Two handshakes waiting on the callback at once, refused in one go: each reports its own reason
// and the name its client asked for.
rows["createServer{SNICallback} fails twice at once"] = () => new Promise((resolve) => {
  const pending = [], seen = [];
  const server = tls.createServer({ ...serverOptions, SNICallback: (name, callback) => {
    pending.push(() => callback(new Error(`no context for ${name}`)));
    if (pending.length === 2) pending.reverse().forEach((answer) => answer());
  } });
  server.on("tlsClientError", (error, socket) => seen.push([error.message, socket.servername]));
  server.listen(0, "127.0.0.1", () => {
    let left = 2;
    for (const servername of ["a.kiv.test", "b.kiv.test"]) {
      tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted, servername }).on("error", () => {
        if (--left === 0) setTimeout(() => server.close(() => resolve(seen.sort())), 10);
      });
    }
  });
});
// A refused handshake still names what the client asked for.
rows["createServer{ALPNProtocols} refused servername"] = () => new Promise((resolve) => {
  const server = tls.createServer({ ...serverOptions, ALPNProtocols: ["x"] });
  server.on("tlsClientError", (error, socket) => setTimeout(() => server.close(() => resolve([error.code, socket.servername])), 10));
  server.listen(0, "127.0.0.1", () => {
    tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted, servername: "a.kiv.test", ALPNProtocols: ["y"] }).on("error", () => {});
  });
});
rows["Server#addContext"] = () => new Promise((resolve) => {
  const server = tls.createServer({ key: keys["self-key"], cert: keys["self-cert"] }, (socket) => socket.end());
  server.addContext("*.kiv.test", serverOptions);
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "a.kiv.test", ca: keys["ca-cert"] }, () => {
      const facts = [client.authorized, client.getPeerCertificate().subject.CN];
      client.destroy();
      server.close(() => resolve(facts));
    });
  });
});

rows["connect without the CA"] = (record) => conversation({}, { servername: "localhost" }, (client, server, error) => [errorFacts(error), client.authorized], record);
rows["connect{rejectUnauthorized} false without the CA"] = () => conversation({}, { servername: "localhost", rejectUnauthorized: false }, (client) => [client.authorized, client.authorizationError && [client.authorizationError.name, client.authorizationError.code, client.authorizationError.message]]);
rows["connect to a self-signed server"] = (record) => conversation({ key: keys["self-key"], cert: keys["self-cert"] }, { servername: "self.kiv.test" }, (client, server, error) => errorFacts(error), record);
rows["connect{rejectUnauthorized} false to a self-signed server"] = () => conversation({ key: keys["self-key"], cert: keys["self-cert"] }, { rejectUnauthorized: false }, (client) => [client.authorized, client.authorizationError?.code, client.getPeerCertificate().subject]);
rows["connect{servername} not in the certificate"] = (record) => conversation({}, { ca: keys["ca-cert"], servername: "other.test" }, (client, server, error) => errorFacts(error) && { ...errorFacts(error), reason: error.reason, host: error.host, hasCert: typeof error.cert }, record);
rows["connect by address"] = () => conversation({}, { ca: keys["ca-cert"] }, (client, server, error) => [errorFacts(error), client.authorized, client.servername]);
rows["connect{checkServerIdentity}"] = (record) => conversation({}, { ...trusted, checkServerIdentity: (host, cert) => { record("check", host, cert.subject.CN); return new Error("refused by the check"); } }, (client, server, error) => errorFacts(error), record);
rows["connect{minVersion} above the server's max"] = (record) => conversation({ maxVersion: "TLSv1.2" }, { ...trusted, minVersion: "TLSv1.3" }, (client, server, error) => errorFacts(error) && error.code, record);
rows["createServer{requestCert}"] = () => conversation({ requestCert: true, rejectUnauthorized: false, ca: keys["ca-cert"] }, { ...trusted, key: keys["server-key"], cert: keys["server-cert"] }, (client, server) => [server.authorized, server.authorizationError, server.getPeerCertificate().subject.CN]);
rows["createServer{requestCert} without a client certificate"] = () => conversation({ requestCert: true, rejectUnauthorized: false, ca: keys["ca-cert"] }, trusted, (client, server) => [server.authorized, server.authorizationError && server.authorizationError.code, sortedKeys(server.getPeerCertificate())]);
rows["createServer{requestCert}{rejectUnauthorized}"] = (record) => conversation({ requestCert: true, ca: keys["ca-cert"] }, trusted, (client, server, error) => [errorFacts(error) && error.code], record);
rows["connect events order"] = (record) => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => { record("secureConnection", socket.encrypted, socket.authorized); socket.end("hi"); });
  server.on("connection", () => record("connection"));
  server.on("secureConnection", () => record("secureConnection event"));
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted }, () => record("callback"));
    for (const name of ["connect", "secureConnect", "secure", "end", "finish", "session", "keylog", "OCSPResponse"]) client.once(name, () => record(name));
    client.on("data", (d) => record("data", String(d)));
    client.on("close", (hadError) => { record("close", hadError); server.close(() => resolve()); });
  });
});
rows["connect{socket} over a net socket"] = () => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => socket.end("over net"));
  server.listen(0, "127.0.0.1", () => {
    const raw = net.connect(server.address().port, "127.0.0.1", () => {
      const client = tls.connect({ socket: raw, ...trusted });
      let text = "";
      client.on("data", (d) => { text += d; });
      client.on("close", () => server.close(() => resolve([text, client.authorized])));
    });
  });
});
rows["createSecurePair"] = () => typeof tls.createSecurePair;


// Each documented option of the functions that take secure-context options, given a valid value and
// a wrong one: what the call returns or throws.
const noop = () => {};
const contextValues = {
  ca: [keys["ca-cert"], 1], cert: [keys["server-cert"], 1], key: [keys["server-key"], 1], ciphers: ["ECDHE-RSA-AES128-GCM-SHA256", 1],
  ecdhCurve: ["P-256", 1], honorCipherOrder: [true, false], maxVersion: ["TLSv1.3", "TLSv9"], minVersion: ["TLSv1.2", "x"],
  secureProtocol: ["TLS_method", 1], sessionTimeout: [300, "x"], sessionIdContext: ["context", 1], ticketKeys: [Buffer.alloc(48), 1],
  sigalgs: ["rsa_pkcs1_sha256", 1], privateKeyIdentifier: [1], privateKeyEngine: [1], pfx: [1], passphrase: ["secret", 1], dhparam: [1],
  crl: [1], clientCertEngine: [1], secureOptions: [0, "x"], allowPartialTrustChain: [false],
};
const serverValues = {
  ALPNCallback: [noop], enableTrace: [false], requestCert: [true, "x"], rejectUnauthorized: [false], SNICallback: [noop, 1], ALPNProtocols: [["h2"], 1],
  pskCallback: [noop, 1], pskIdentityHint: ["hint", 1], handshakeTimeout: [1000, "x"], pauseOnConnect: [true], noDelay: [true], keepAlive: [true],
  keepAliveInitialDelay: [1000], highWaterMark: [1024], allowHalfOpen: [true], secureContext: [null],
};
const clientValues = {
  host: ["made.up", 1], port: [9, -1], path: [1], session: [1], servername: ["x.test", 1], checkServerIdentity: [noop, 1], minDHSize: [1024, "x", 0],
  lookup: [1], timeout: [10, -1], signal: [{}], secureContext: [null, 1], enableTrace: [false], requestOCSP: [true], pskCallback: [noop, 1],
  ALPNProtocols: [["h2"], 1], rejectUnauthorized: [false], highWaterMark: [1024], noDelay: [true], keepAlive: [true], keepAliveInitialDelay: [1000],
  allowHalfOpen: [true],
};
const withContext = (key, value) => ({ ...(key === "key" || key === "cert" ? serverOptions : {}), [key]: value, ...(key === "key" ? { cert: keys["server-cert"] } : {}), ...(key === "cert" ? { key: keys["server-key"] } : {}) });
const invokers = {
  "createSecureContext": (options) => typeof tls.createSecureContext(options),
  "Server#addContext": (options) => tls.createServer(serverOptions).addContext("a.kiv.test", options),
  "Server#setSecureContext": (options) => tls.createServer(serverOptions).setSecureContext({ ...serverOptions, ...options }),
  "Server": (options) => typeof new tls.Server({ ...serverOptions, ...options }),
  "createServer": (options) => typeof tls.createServer({ ...serverOptions, ...options }),
  "TLSSocket": (options) => { const socket = new tls.TLSSocket(new net.Socket(), options); socket.destroy(); return typeof socket; },
  // A lookup that never answers: the socket never connects, so a call that throws after making it leaves no error behind.
  "connect": (options) => { const socket = tls.connect({ port: 9, host: "made.up", lookup: noop, ...options }); socket.on("error", () => {}); socket.destroy(); return socket.encrypted; },
};
const optionSets = { createSecureContext: [contextValues], "Server#addContext": [contextValues], "Server#setSecureContext": [contextValues],
  Server: [contextValues, serverValues], createServer: [contextValues, serverValues], TLSSocket: [{ isServer: [false], server: [null], requestCert: [false], rejectUnauthorized: [false], ALPNProtocols: [["h2"], 1], SNICallback: [noop], session: [1], requestOCSP: [false], secureContext: [null], enableTrace: [false] }],
  connect: [contextValues, clientValues] };
for (const [name, sets] of Object.entries(optionSets)) {
  for (const values of sets) {
    for (const [key, list] of Object.entries(values)) {
      const resolved = (value) => (key === "secureContext" && value === null ? tls.createSecureContext(serverOptions) : key === "signal" && value !== null && typeof value === "object" && !(value instanceof AbortSignal) ? new AbortController().signal : value);
      rows[`${name}{${key}}`] = () => list.map((value) => attempt(() => invokers[name](values === contextValues ? withContext(key, resolved(value)) : { [key]: resolved(value) })));
    }
  }
}
rows[`TLSSocket#setKeyCert{${Object.keys(contextValues).join("}{")}}`] = () => conversation({}, trusted, (client) => Object.entries(contextValues).map(([key, list]) => [key, list.map((value) => attempt(() => client.setKeyCert(withContext(key, value))))]));
rows["Server#listen{port}{host}{backlog}{exclusive}{ipv6Only}{readableAll}{writableAll}{signal}"] = () => new Promise((resolve) => {
  const server = tls.createServer(serverOptions);
  server.listen({ port: 0, host: "127.0.0.1", backlog: 10, exclusive: true, ipv6Only: false, readableAll: false, writableAll: false, signal: new AbortController().signal }, () => {
    const a = server.address();
    server.close(() => resolve([a.address, a.family, typeof a.port]));
  });
});
rows["Server#listen{path}"] = () => new Promise((resolve) => {
  const path = require("path").join(require("os").tmpdir(), `kiv-tls-table-${process.pid}.sock`);
  const server = tls.createServer(serverOptions, (socket) => socket.end("over a path"));
  server.listen({ path }, () => {
    const client = tls.connect({ path, ca: keys["ca-cert"], servername: "localhost" });
    let text = "";
    client.on("data", (d) => { text += d; });
    client.on("close", () => server.close(() => resolve([text, client.authorized])));
  });
});
// The server and socket methods and properties the conversations above do not name.
emitterRows(rows, "Server", () => tls.createServer(serverOptions));
emitterRows(rows, "TLSSocket", () => new tls.TLSSocket(new net.Socket()), (socket) => socket.destroy());
rows["Server#listen Server#address Server#listening Server#connections Server#maxConnections"] = () => new Promise((resolve) => {
  const server = tls.createServer(serverOptions);
  const r = server.listen(0, "127.0.0.1", () => {
    const a = server.address();
    server.close(() => resolve([r === server, a.address, a.family, server.listening, server.connections, server.maxConnections]));
  });
});
for (const [member, call] of Object.entries({
  "Server#address": (server) => server.address(), "Server#listening": (server) => server.listening, "Server#connections": (server) => server.connections,
  "Server#maxConnections": (server) => server.maxConnections, "Server#ref": (server) => server.ref() === server, "Server#unref": (server) => server.unref() === server,
  "Server#close": (server) => typeof server.close,
})) {
  rows[member] = () => { const server = tls.createServer(serverOptions); return call(server); };
}
rows["Server#listen"] = () => new Promise((resolve) => { const server = tls.createServer(serverOptions); const r = server.listen(0, "127.0.0.1", () => server.close(() => resolve(r === server))); });
rows["Server#getConnections"] = () => new Promise((resolve) => tls.createServer(serverOptions).getConnections((error, count) => resolve([error, count])));
rows["Server#setTicketKeys"] = () => { const server = tls.createServer(serverOptions); const keysIn = Buffer.alloc(48, 7); server.setTicketKeys(keysIn); return server.getTicketKeys().equals(keysIn); };
rows["TLSSocket#encrypted TLSSocket#authorized TLSSocket#authorizationError TLSSocket#alpnProtocol TLSSocket#servername"] = () => conversation({ ALPNProtocols: ["h2"] }, { ...trusted, ALPNProtocols: ["h2"] }, (client, server) => [client.encrypted, client.authorized, client.authorizationError, client.alpnProtocol, client.servername, server.encrypted, server.authorized, server.authorizationError, server.alpnProtocol, server.servername]);
for (const member of ["encrypted", "authorized", "authorizationError", "alpnProtocol", "servername"]) {
  rows[`TLSSocket#${member}`] = () => conversation({}, trusted, (client, server) => [client[member], server[member]]);
}
for (const method of ["getProtocol", "isSessionReused", "getPeerFinished"]) {
  rows[`TLSSocket#${method}`] = () => conversation({}, trusted, (client, server) => { const a = client[method](), b = server[method](); return Buffer.isBuffer(a) ? [a.length > 0, b.length > 0] : [a, b]; });
}
rows["TLSSocket#isSessionReused after destroy"] = () => { const socket = new tls.TLSSocket(new net.Socket()); const before = socket.isSessionReused(); socket.destroy(); return [before, socket.isSessionReused()]; };
rows["TLSSocket#getTLSTicket"] = () => conversation({}, { ...trusted, maxVersion: "TLSv1.2" }, (client, server) => [Buffer.isBuffer(client.getTLSTicket()), server.getTLSTicket()]);
rows["TLSSocket#getPeerX509Certificate"] = () => conversation({}, trusted, (client, server) => [client.getPeerX509Certificate()?.subject, server.getPeerX509Certificate()]);
rows["TLSSocket.addAbortSignal"] = () => typeof tls.TLSSocket.addAbortSignal;
rows["TLSSocket.duplexPair"] = () => { const [a, b] = tls.TLSSocket.duplexPair(); return [a.constructor.name, typeof b.write]; };
rows["TLSSocket.finished"] = (record) => new Promise((resolve) => { const socket = new tls.TLSSocket(new net.Socket()); tls.TLSSocket.finished(socket, (error) => { record("finished", error && error.code); resolve(); }); socket.destroy(); });
rows["TLSSocket.getDefaultHighWaterMark"] = () => tls.TLSSocket.getDefaultHighWaterMark(false);
rows["TLSSocket.setDefaultHighWaterMark"] = () => attempt(() => tls.TLSSocket.setDefaultHighWaterMark(false, tls.TLSSocket.getDefaultHighWaterMark(false)));
rows["TLSSocket.isErrored"] = () => { const socket = new tls.TLSSocket(new net.Socket()); const r = tls.TLSSocket.isErrored(socket); socket.destroy(); return r; };
rows["TLSSocket.isReadable"] = () => { const socket = new tls.TLSSocket(new net.Socket()); const r = tls.TLSSocket.isReadable(socket); socket.destroy(); return r; };
rows["TLSSocket.pipeline"] = () => typeof tls.TLSSocket.pipeline;
// rootCertificates is a frozen array: its array methods work as on any array.
for (const method of ["at", "concat", "entries", "every", "filter", "find", "findIndex", "flat", "flatMap", "forEach", "indexOf", "join", "keys", "lastIndexOf", "reduce", "reduceRight", "slice", "some", "toLocaleString", "toString", "values"]) {
  rows[`rootCertificates.${method}`] = () => typeof tls.rootCertificates[method] === "function" && Object.isFrozen(tls.rootCertificates);
}
rows["rootCertificates.length"] = () => tls.rootCertificates.length > 0;

// The context options are checked as createSecureContext checks them, with its words.
rows["createServer{ticketKeys} bad"] = () => [Buffer.alloc(10), "x"].map((ticketKeys) => attempt(() => typeof tls.createServer({ ticketKeys })));
rows["TLSSocket{enableTrace} bad"] = () => [1, "yes"].map((enableTrace) => attempt(() => { const s = new tls.TLSSocket(undefined, { enableTrace }); s.destroy(); return "made"; }));
rows["connect{enableTrace} bad"] = () => attempt(() => { const s = tls.connect({ port: 9, enableTrace: 1 }); s.on("error", () => {}); s.destroy(); return "connecting"; });
// A server name that is an address is refused by the TLS rules for names: node warns of it, once.
rows["connect{servername} an address"] = (record) => new Promise((resolve) => {
  const onWarning = (warning) => record("warning", warning.name, warning.code);
  process.on("warning", onWarning);
  for (const servername of ["127.0.0.1", "::1"]) {
    const s = tls.connect({ port: 9, host: "127.0.0.1", servername });
    s.on("error", () => {});
    s.destroy();
  }
  setTimeout(() => { process.off("warning", onWarning); resolve(); }, 20);
});
// A TLS 1.2 session comes with the handshake: 'session' is told after 'secureConnect' and before
// the data that came with the server's Finished.
rows["TLSSocket 'session' event on TLSv1.2"] = (record) => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => socket.end("bye"));
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ca: keys["ca-cert"], servername: "localhost", maxVersion: "TLSv1.2" });
    client.on("secureConnect", () => record("secureConnect", client.getProtocol()));
    client.on("session", (session) => record("session", Buffer.isBuffer(session)));
    client.on("data", (data) => record("data", String(data)));
    client.on("close", () => server.close(resolve));
  });
});

// A TLS 1.2 client's session is told as soon as the handshake's checks pass: between
// 'secureConnect' and 'secure', before what the turn queued.
rows["TLSSocket 'session' event with the handshake"] = (record) => new Promise((resolve) => {
  const server = tls.createServer({ ...serverOptions, maxVersion: "TLSv1.2" }, (socket) => setTimeout(() => socket.end("later"), 50));
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted });
    client.on("secureConnect", () => { record("secureConnect"); process.nextTick(() => record("tick")); });
    client.on("session", () => record("session"));
    client.on("secure", () => record("secure"));
    client.on("data", (data) => record("data", String(data)));
    client.on("close", () => server.close(resolve));
  });
});
// A TLS 1.3 server with session listeners: each hello's session id is asked of 'resumeSession'
// (the answer may come later), each ticket sent is told to 'newSession'; the client resumes by ticket.
rows["Server 'newSession' and 'resumeSession' on TLSv1.3"] = (record) => new Promise((resolve) => {
  const server = tls.createServer(serverOptions, (socket) => { record("secureConnection", socket.isSessionReused()); socket.end("hi"); });
  server.on("newSession", (id, data, done) => { record("newSession", id.length, Buffer.isBuffer(data) && data.length > 0); done(); });
  server.on("resumeSession", (id, answer) => { record("resumeSession", id.length); setTimeout(() => answer(null, null), 20); });
  const connect = (session, then) => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted, session });
    let last;
    client.on("secureConnect", () => record("secureConnect", client.getProtocol(), client.isSessionReused()));
    client.on("session", (made) => { last = made; });
    client.resume();
    client.on("close", () => then(last));
  };
  server.listen(0, "127.0.0.1", () => connect(undefined, (session) => connect(session, () => server.close(resolve))));
});

// The key exchange groups a context offers, by node's names; a list the library refuses fails.
rows["createSecureContext{ecdhCurve} group names"] = () => ["auto", "P-256", "prime256v1", "secp384r1", "P-384:X25519", "X25519", "no-such-curve", "", "P-256:no-such-curve"]
  .map((ecdhCurve) => attempt(() => typeof tls.createSecureContext({ ecdhCurve })));
rows["createServer{ecdhCurve} group in use"] = () => ["P-256", "secp384r1", "X25519"].reduce((chain, ecdhCurve) => chain.then((seen) =>
  conversation({ ecdhCurve }, { ca: keys["ca-cert"], servername: "localhost" }, (client) => client.getEphemeralKeyInfo()).then((info) => [...seen, info])), Promise.resolve([]));

// A key list may hold { pem, passphrase } entries, each key with a passphrase of its own.
rows["createServer{key} a list of { pem, passphrase }"] = () => {
  const encrypted = require("crypto").createPrivateKey(keys["server-key"]).export({ type: "pkcs8", format: "pem", cipher: "aes-256-cbc", passphrase: "own" });
  return conversation({ key: [{ pem: encrypted, passphrase: "own" }], passphrase: "shared" }, { ca: keys["ca-cert"], servername: "localhost" },
    (client, server, error) => [errorFacts(error), client.authorized]);
};
rows["createSecureContext{key} a list of { pem }"] = () => [[{ pem: keys["server-key"] }], [{ pem: 1 }], [{ pem: keys["server-key"], passphrase: "unused" }]]
  .map((key) => attempt(() => typeof tls.createSecureContext({ key, cert: keys["server-cert"] })));

// Before any handshake: a client reports an empty key and no shared algorithms, a server no key.
rows["TLSSocket#getEphemeralKeyInfo and getSharedSigalgs before the handshake"] = () => {
  const server = new tls.TLSSocket(null, { isServer: true });
  const result = [server.getEphemeralKeyInfo(), server.getSharedSigalgs()];
  server.destroy();
  return result;
};
// A range that leaves the client no protocol fails its handshake with node's code.
rows["connect{maxVersion} below the default minimum"] = () => conversation({}, { ...trusted, maxVersion: "TLSv1.1" }, (client, server, error) => error && error.code);

// A server's 'secureConnection' follows its socket's own 'secure': a listener added there sees none.
rows["createServer secureConnection after the socket's secure"] = (record) => new Promise((resolve) => {
  const server = tls.createServer({ ...serverOptions, maxVersion: "TLSv1.2" }, (socket) => {
    record("secureConnection", socket._secureEstablished === undefined ? "n/a" : typeof socket._secureEstablished);
    socket.on("secure", () => record("late secure listener"));
    socket.resume();
    socket.on("end", () => socket.end());
  });
  server.listen(0, "127.0.0.1", () => {
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ...trusted, maxVersion: "TLSv1.2" }, () => { record("secureConnect"); client.end(); });
    client.resume();
    client.on("close", () => server.close(() => resolve()));
  });
});

// A server socket made over a stream takes the certificate setKeyCert gives it before the handshake.
rows["TLSSocket#setKeyCert before the handshake"] = () => {
  const own = tls.createSecureContext({ key: fs.readFileSync(path.join(__dirname, "tls_keys", "self-key.pem")), cert: fs.readFileSync(path.join(__dirname, "tls_keys", "self-cert.pem")) });
  const run = (swap) => new Promise((resolve) => {
    const server = net.createServer((raw) => {
      const secure = new tls.TLSSocket(raw, { isServer: true, secureContext: own });
      if (swap) secure.setKeyCert(swap);
      secure.on("error", () => {});
      secure.on("secure", () => secure.end("hi"));
    });
    server.listen(0, "127.0.0.1", () => {
      const client = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false }, () => {
        const subject = client.getPeerCertificate().subject;
        client.end();
        server.close(() => resolve(subject && subject.CN));
      });
      client.on("error", (error) => server.close(() => resolve(["error", error.code])));
    });
  });
  return run(null).then(async (kept) => [kept, await run(serverOptions), await run(tls.createSecureContext(serverOptions))]);
};
// Any falsy value stands for no options.
rows["createSecureContext falsy options"] = () => [null, undefined, 0, "", false, 1, "x"].map((options) => attempt(() => typeof tls.createSecureContext(options)));

const differences = {
  "createServer bad": "kiv checks ALPNCallback is a function when the server is made; node only fails once a client asks for a protocol",
  "Server#getTicketKeys and setTicketKeys": "node 20 fails a short key with an internal assertion; kiv says the same as an argument error",
  "connect{checkServerIdentity}": "node 20 fails a check that is no function with an internal assertion; kiv with an argument error",
  "connect{minDHSize}": "node 20 fails a size that is no positive number with an internal assertion; kiv with an argument error",
  "createSecureContext bad": "kiv's context creation refuses an authority text holding no certificate (\"Invalid CA\"), where node's trusts nothing more",
  "TLSSocket#getCipher": "BoringSSL's TLS 1.3 suites are in its own order (AES-128 first where the processor has AES instructions) and cannot be configured; node's library prefers AES-256",
};
const knownDifferences = {
};
module.exports = { module: "tls", rows, differences, knownDifferences };
