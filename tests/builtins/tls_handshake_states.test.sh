# node:tls handshake states, checked against node's own output: a server's handshakeTimeout
# (tlsClientError ERR_TLS_HANDSHAKE_TIMEOUT), pauseOnConnect holding the cleartext but not the
# handshake, bufferSize counting this turn's cleartext writes, a peer that leaves before the
# handshake (an error even without certificate checks; the held write cancelled), a server-name
# callback answering with a context without a certificate (handshake_failure alert), a TLS 1.3
# client ending at once still getting its session ticket, an https server whose client leaves
# mid-handshake serving the next one; a server keeping TLS 1.2 sessions through 'newSession' and
# 'resumeSession' answered at once, later (the handshake waits) or with nothing; a client's last
# flight held until its checks are done (a refused TLS 1.3 server never sees a secure connection).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }

cat > states.cjs <<'JS'
// Each case prints its lines; they run one after another.
const tls = require("tls");
const net = require("net");
const https = require("https");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const log = (...args) => console.log(...args);

const cases = {
  // A client that never says hello fails the server's handshake in time.
  handshakeTimeout(done) {
    const server = tls.createServer({ key, cert, handshakeTimeout: 100 }, () => log("secureConnection"));
    server.on("tlsClientError", (error, socket) => {
      log("tlsClientError", error.code, error.message, socket instanceof tls.TLSSocket);
      socket.destroy();
      server.close(done);
    });
    server.listen(0, "127.0.0.1", () => net.connect(server.address().port, "127.0.0.1").on("error", () => {}));
  },
  // pauseOnConnect holds the cleartext, not the handshake.
  pauseOnConnect(done) {
    const server = tls.createServer({ key, cert, pauseOnConnect: true }, (socket) => {
      log("server paused", socket.isPaused());
      let got = "";
      setTimeout(() => {
        log("before resume", got === "");
        socket.on("data", (chunk) => got += chunk);
        socket.on("end", () => { log("server got", got); socket.end(); });
        socket.resume();
      }, 100);
    });
    server.listen(0, "127.0.0.1", () => {
      const client = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false }, () => {
        log("client secure");
        client.end("hello");
      });
      client.on("data", () => {});
      client.on("end", () => { server.close(); done(); });
    });
  },
  // bufferSize counts the cleartext written this turn, and is undefined once closed.
  bufferSize(done) {
    const server = tls.createServer({ key, cert }, (socket) => {
      let got = "";
      socket.on("data", (chunk) => got += chunk);
      socket.on("end", () => { log("server got", got); socket.end(); });
    });
    server.listen(0, "127.0.0.1", () => {
      const client = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false }, () => {
        const sizes = [client.bufferSize];
        for (let i = 0; i < 3; i++) {
          client.write("ab");
          sizes.push(client.bufferSize);
        }
        log("bufferSize", sizes.join(","));
        client.on("finish", () => log("finished", client.bufferSize));
        client.end();
      });
      client.on("data", () => {});
      client.on("close", () => { log("closed", client.bufferSize); server.close(done); });
    });
  },
  // A write held for a handshake that never happens is cancelled; a peer that goes away before
  // the handshake is an error even when certificates are not checked.
  peerGone(done) {
    const server = net.createServer((socket) => socket.destroy());
    server.listen(0, "127.0.0.1", () => {
      const client = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false }, () => log("secureConnect"));
      let errors = 0;
      client.on("error", (error) => {
        if (errors++ === 0) {
          log("error", error.code, error.message);
          client._undestroy();
        }
      });
      client.write("hello", (error) => {
        log("write", error && error.code);
        server.close(done);
      });
    });
  },
  // A server-name callback answering with a context that has no certificate refuses the handshake.
  emptyContext(done) {
    const server = tls.createServer({ SNICallback: (name, cb) => cb(null, tls.createSecureContext()) }, () => log("secureConnection"));
    let count = 0;
    const finish = () => ++count === 2 && server.close(done);
    server.on("tlsClientError", (error) => { log("tlsClientError", /passed a null parameter/.test(error.message)); finish(); });
    server.listen(0, "127.0.0.1", () => {
      const client = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "any.name", rejectUnauthorized: false }, () => log("secureConnect"));
      client.on("error", (error) => { log("client error", error.code); finish(); });
    });
  },
  // A TLS 1.3 client that ends at once still gets the server's ticket and resumes with it.
  ticketAfterEnd(done) {
    const server = tls.createServer({ key, cert }, (socket) => socket.end("x"));
    server.listen(0, "127.0.0.1", () => {
      const connect = (session, then) => {
        let got = null;
        const client = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false, session }, () => {
          if (session)
            log("reused", client.isSessionReused());
          client.end();
        });
        client.once("session", (ticket) => got = ticket);
        client.resume();
        client.on("close", () => then(got));
      };
      connect(undefined, (ticket) => {
        log("session", Buffer.isBuffer(ticket));
        connect(ticket, () => server.close(done));
      });
    });
  },
  // An https server whose client leaves during the handshake goes on.
  httpsClientGone(done) {
    const server = https.createServer({ key, cert }, (req, res) => res.end("ok"));
    server.on("tlsClientError", (error) => log("tlsClientError", error.code));
    server.listen(0, "127.0.0.1", () => {
      const socket = net.connect(server.address().port, "127.0.0.1", () => {
        socket.write(Buffer.from("16030100", "hex"));
        setTimeout(() => socket.destroy(), 50);
      });
      socket.on("close", () => setTimeout(() => {
        https.get({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false }, (res) => {
          res.setEncoding("utf8");
          res.on("data", (text) => log("https", res.statusCode, text));
          res.on("end", () => server.close(done));
        });
      }, 50));
    });
  },
};

const names = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(cases);
(function next() {
  const name = names.shift();
  if (!name)
    return;
  log(`-- ${name}`);
  cases[name](next);
})();
JS
check_kiv states 0 "-- handshakeTimeout
tlsClientError ERR_TLS_HANDSHAKE_TIMEOUT TLS handshake timeout true
-- pauseOnConnect
client secure
server paused true
before resume true
server got hello
-- bufferSize
bufferSize 0,2,4,6
finished 0
server got ababab
closed undefined
-- peerGone
error ECONNRESET Client network socket disconnected before secure TLS connection was established
write ECANCELED
-- emptyContext
tlsClientError true
client error ERR_SSL_SSLV3_ALERT_HANDSHAKE_FAILURE
-- ticketAfterEnd
session true
reused true
-- httpsClientGone
tlsClientError ECONNRESET
https 200 ok" "" states.cjs

cat > sessions.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const { SSL_OP_NO_TICKET } = require("crypto").constants;
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const log = (...args) => console.log(...args);
// The server's session store: 'newSession' keeps sessions by id (its callback late: the
// connection waits for it), 'resumeSession' answers at once, later, or with nothing.
const store = new Map();
const server = tls.createServer({ key, cert, secureOptions: SSL_OP_NO_TICKET }, (socket) => {
  log("secureConnection", socket.isSessionReused());
  socket.end("x");
});
server.on("newSession", (id, session, done) => {
  log("newSession", Buffer.isBuffer(id) && id.length > 0, Buffer.isBuffer(session));
  store.set(id.toString("hex"), session);
  setTimeout(done, 50);
});
let mode;
server.on("resumeSession", (id, cb) => {
  const session = store.get(id.toString("hex"));
  log("resumeSession", mode, !!session);
  if (mode === "now") cb(null, session);
  else if (mode === "later") setTimeout(() => cb(null, session), 50);
  else setTimeout(() => cb(null, null), 50);
});
server.listen(0, "127.0.0.1", () => {
  const connect = (session, then) => {
    let reused;
    const client = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false, maxVersion: "TLSv1.2", session }, () => {
      reused = client.isSessionReused();
    });
    let saved = null;
    client.on("session", (s) => saved = s);
    client.resume();
    client.on("close", () => {
      log("client reused", reused);
      then(saved || client.getSession());
    });
  };
  connect(undefined, (session) => {
    mode = "now";
    connect(session, () => {
      mode = "later";
      connect(session, () => {
        mode = "none";
        connect(session, () => server.close());
      });
    });
  });
});
JS
cat > flight.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const log = (...args) => console.log(...args);
// The client's final flight waits for its checks: a peer it refuses never sees a finished
// TLS 1.3 handshake; one it keeps gets what the client writes and ends with at once.
const rows = [
  ["TLSv1.3", "identity"], ["TLSv1.3", "untrusted"], ["TLSv1.3", "kept"], ["TLSv1.3", "clientCert"],
  ["TLSv1.2", "identity"], ["TLSv1.2", "kept"],
];
(function next() {
  const row = rows.shift();
  if (!row)
    return;
  const [version, mode] = row;
  const server = tls.createServer({ key, cert, maxVersion: version, requestCert: mode === "clientCert", ca: cert });
  let events = [];
  const finish = () => { log(version, mode, events.join(" ")); server.close(next); };
  server.on("secureConnection", (socket) => {
    events.push("server:secure");
    let got = "";
    socket.on("data", (chunk) => got += chunk);
    socket.on("error", (error) => events.push("server:" + error.code));
    socket.on("close", () => { events.push("server:got=" + got); finish(); });
  });
  server.on("tlsClientError", (error) => { events.push("server:tlsClientError:" + error.code); finish(); });
  server.listen(0, "127.0.0.1", () => {
    const options = { port: server.address().port, host: "127.0.0.1", maxVersion: version };
    if (mode === "identity")
      Object.assign(options, { ca: cert, checkServerIdentity: () => new Error("refused") });
    else if (mode === "kept")
      options.ca = cert;
    else if (mode === "clientCert")
      Object.assign(options, { ca: cert, key, cert });
    const client = tls.connect(options, () => { events.push("client:secure"); client.end("hi"); });
    client.on("error", (error) => events.push("client:" + (error.code || error.message)));
    client.resume();
  });
})();
JS
check_kiv flight 0 "TLSv1.3 identity client:refused server:tlsClientError:ECONNRESET
TLSv1.3 untrusted client:DEPTH_ZERO_SELF_SIGNED_CERT server:tlsClientError:ECONNRESET
TLSv1.3 kept client:secure server:secure server:got=hi
TLSv1.3 clientCert client:secure server:secure server:got=hi
TLSv1.2 identity server:secure client:refused server:got=
TLSv1.2 kept server:secure client:secure server:got=hi" "" flight.cjs

check_kiv sessions 0 "newSession true true
secureConnection false
client reused false
resumeSession now true
secureConnection true
client reused true
resumeSession later true
secureConnection true
client reused true
resumeSession none true
newSession true true
secureConnection false
client reused false" "" sessions.cjs

exit $((failures > 0))
