// node:dns: lookup and its options on addresses and localhost, lookupService, the errors of bad
// arguments, getServers/setServers, the result order, constants, and the resolve family against a
// small DNS server on loopback that the table starts itself (no outside network is reached).
const dns = require("dns");
const dgram = require("dgram");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const callback = (call) => new Promise((resolve) => {
  try { call((error, ...results) => resolve(error ? ["error", error.name, error.code, error.syscall, error.hostname, error.message] : ["ok", ...results])); } catch (error) { resolve(["threw", error.name, error.code, error.message]); }
});
const settled = (promise) => promise.then((value) => ["ok", value], (error) => ["error", error.name, error.code, error.syscall, error.hostname, error.message]);

// The records the loopback server answers with, by name and type; any other name is NXDOMAIN.
const zone = {
  "a.test": { A: [[1, 2, 3, 4], [5, 6, 7, 8]], AAAA: [[0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]] },
  "mx.test": { MX: [[10, "mail.test"], [5, "backup.test"]] },
  "txt.test": { TXT: [["one", "two"], ["three"]] },
  "cname.test": { CNAME: ["a.test"] },
  "ns.test": { NS: ["ns1.test", "ns2.test"] },
  "srv.test": { SRV: [[1, 2, 8080, "service.test"]] },
  "4.3.2.1.in-addr.arpa": { PTR: ["host.test"] },
};
const types = { A: 1, NS: 2, CNAME: 5, PTR: 12, MX: 15, TXT: 16, AAAA: 28, SRV: 33 };
const encodeName = (name) => Buffer.concat([...name.split(".").map((label) => Buffer.concat([Buffer.from([label.length]), Buffer.from(label)])), Buffer.from([0])]);
function encodeData(type, value) {
  switch (type) {
    case "A": case "AAAA": return Buffer.from(value);
    case "NS": case "CNAME": case "PTR": return encodeName(value);
    case "MX": return Buffer.concat([Buffer.from([value[0] >> 8, value[0] & 255]), encodeName(value[1])]);
    case "TXT": return Buffer.concat(value.map((text) => Buffer.concat([Buffer.from([text.length]), Buffer.from(text)])));
    case "SRV": { const head = Buffer.alloc(6); head.writeUInt16BE(value[0]); head.writeUInt16BE(value[1], 2); head.writeUInt16BE(value[2], 4); return Buffer.concat([head, encodeName(value[3])]); }
  }
}
function answer(query) {
  let offset = 12;
  const labels = [];
  while (query[offset] !== 0) { labels.push(query.toString("latin1", offset + 1, offset + 1 + query[offset])); offset += query[offset] + 1; }
  const questionEnd = offset + 5;
  const type = query.readUInt16BE(offset + 1);
  const name = labels.join(".").toLowerCase();
  const typeName = Object.keys(types).find((key) => types[key] === type);
  const records = zone[name]?.[typeName] ?? [];
  const header = Buffer.alloc(12);
  query.copy(header, 0, 0, 2);
  header.writeUInt16BE(0x8180 | (zone[name] ? 0 : 3), 2);
  header.writeUInt16BE(1, 4);
  header.writeUInt16BE(records.length, 6);
  const answers = records.map((value) => {
    const data = encodeData(typeName, value);
    const fixed = Buffer.alloc(10);
    fixed.writeUInt16BE(type, 0); fixed.writeUInt16BE(1, 2); fixed.writeUInt32BE(300, 4); fixed.writeUInt16BE(data.length, 8);
    return Buffer.concat([Buffer.from([0xc0, 12]), fixed, data]);
  });
  return Buffer.concat([header, query.subarray(12, questionEnd), ...answers]);
}
// Runs `use(resolver)` with a Resolver (of `Resolver` given) whose one server is the loopback one.
function withServer(use, Resolver = dns.Resolver, options) {
  return new Promise((resolve, reject) => {
    const server = dgram.createSocket("udp4", (message, peer) => server.send(answer(message), peer.port, peer.address));
    server.bind(0, "127.0.0.1", () => {
      const resolver = new Resolver(options);
      resolver.setServers([`127.0.0.1:${server.address().port}`]);
      Promise.resolve(use(resolver)).then((value) => server.close(() => resolve(value)), (error) => server.close(() => reject(error)));
    });
  });
}
const sorted = (value) => Array.isArray(value) ? [...value].sort((a, b) => JSON.stringify(a) < JSON.stringify(b) ? -1 : 1) : value;

rows["lookup an ipv4 address"] = () => callback((done) => dns.lookup("127.0.0.1", done));
rows["lookup an ipv6 address"] = () => callback((done) => dns.lookup("::1", done));
rows["lookup{all} an address"] = () => callback((done) => dns.lookup("10.0.0.1", { all: true }, done));
rows["lookup{family} 4 of an ipv6 address"] = () => callback((done) => dns.lookup("::1", { family: 4 }, done));
rows["lookup{family} forms"] = () => Promise.all([4, 6, 0, "IPv4", "IPv6", 5, "ipv4", null].map((family) => callback((done) => dns.lookup("127.0.0.1", { family }, done))));
rows["lookup family as a number"] = () => Promise.all([4, 6, 0, 5].map((family) => callback((done) => dns.lookup("127.0.0.1", family, done))));
rows["lookup{family} 4 localhost"] = () => callback((done) => dns.lookup("localhost", { family: 4 }, done));
rows["lookup{all} localhost of family 4"] = () => callback((done) => dns.lookup("localhost", { all: true, family: 4 }, done));
rows["lookup{hints}"] = () => Promise.all([dns.ADDRCONFIG, dns.V4MAPPED, dns.ALL, dns.ADDRCONFIG | dns.V4MAPPED, -1, 1 << 10, "x"].map((hints) => callback((done) => dns.lookup("127.0.0.1", { hints }, done))));
rows["lookup{verbatim}"] = () => Promise.all([true, false, 1].map((verbatim) => callback((done) => dns.lookup("127.0.0.1", { verbatim }, done))));
rows["lookup{order}"] = () => Promise.all(["verbatim", "ipv4first", "ipv6first", "other", 1].map((order) => callback((done) => dns.lookup("127.0.0.1", { order }, done))));
rows["lookup{all} bad"] = () => callback((done) => dns.lookup("127.0.0.1", { all: 1 }, done));
rows["lookup bad hostnames"] = () => Promise.all([1, {}, null, undefined, ""].map((hostname) => callback((done) => dns.lookup(hostname, done))));
rows["lookup without a callback"] = () => attempt(() => dns.lookup("127.0.0.1"));
rows["lookup bad options"] = () => attempt(() => dns.lookup("127.0.0.1", "x", () => {}));
rows["lookup a name that does not exist"] = () => callback((done) => dns.lookup("does-not-exist.invalid", done));
rows["lookup returns a request"] = () => { const r = dns.lookup("127.0.0.1", () => {}); return [typeof r, r?.constructor?.name]; };

rows["lookupService"] = () => callback((done) => dns.lookupService("127.0.0.1", 22, done));
rows["lookupService bad"] = () => Promise.all([["127.0.0.1"], ["x", 22], [1, 22], ["127.0.0.1", -1], ["127.0.0.1", 65536], ["127.0.0.1", "x"], ["127.0.0.1", 22]].map((args) => callback((done) => dns.lookupService(...args, ...(args.length === 2 && args[1] === 22 && args[0] === "127.0.0.1" ? [] : [done])))));
rows["promises.lookupService"] = () => settled(dns.promises.lookupService("127.0.0.1", 80));

rows["getServers"] = () => dns.getServers().every((server) => typeof server === "string");
rows["setServers forms"] = () => {
  const before = dns.getServers();
  const forms = [["127.0.0.1"], ["127.0.0.1:53"], ["127.0.0.1:5353"], ["::1"], ["[::1]:53"], ["[::1]:5353"], ["[::1]"], ["1.2.3.4", "5.6.7.8:99"], []];
  const results = forms.map((servers) => attempt(() => { dns.setServers(servers); return dns.getServers(); }));
  dns.setServers(before);
  return results;
};
rows["setServers bad"] = () => {
  const before = dns.getServers();
  const results = ["127.0.0.1", [1], ["x"], ["127.0.0.1:x"], ["[::1"], ["127.0.0.1:99999"], [null], ["::1:53:"]].map((servers) => attempt(() => dns.setServers(servers)));
  dns.setServers(before);
  return [results, dns.getServers().length === before.length];
};
rows["getDefaultResultOrder and setDefaultResultOrder"] = () => {
  const before = dns.getDefaultResultOrder();
  const results = ["ipv4first", "verbatim", "ipv6first", "x", 1].map((order) => attempt(() => { dns.setDefaultResultOrder(order); return dns.getDefaultResultOrder(); }));
  dns.setDefaultResultOrder(before);
  return [before, results];
};
rows["promises.getDefaultResultOrder"] = () => dns.promises.getDefaultResultOrder() === dns.getDefaultResultOrder();
rows["promises.setDefaultResultOrder"] = () => attempt(() => dns.promises.setDefaultResultOrder("x"));

const constantNames = ["ADDRCONFIG", "ALL", "V4MAPPED", "NODATA", "FORMERR", "SERVFAIL", "NOTFOUND", "NOTIMP", "REFUSED", "BADQUERY", "BADNAME", "BADFAMILY", "BADRESP", "CONNREFUSED",
  "TIMEOUT", "EOF", "FILE", "NOMEM", "DESTRUCTION", "BADSTR", "BADFLAGS", "NONAME", "BADHINTS", "NOTINITIALIZED", "LOADIPHLPAPI", "ADDRGETNETWORKPARAMS", "CANCELLED"];
for (const name of constantNames) rows[name] = () => dns[name];
rows["promises constants"] = () => constantNames.filter((name) => name in dns.promises).map((name) => [name, dns.promises[name]]);
rows["module keys"] = () => Object.keys(dns).sort();
rows["promises keys"] = () => Object.keys(dns.promises).sort();

rows["promises.lookup"] = () => settled(dns.promises.lookup("127.0.0.1"));
rows["promises.lookup{all}{family}"] = () => settled(dns.promises.lookup("localhost", { all: true, family: 4 }));
rows["promises.lookup{order}{verbatim}{hints}"] = () => settled(dns.promises.lookup("::1", { order: "ipv4first", verbatim: false, hints: dns.ADDRCONFIG }));
rows["promises.lookup bad"] = () => Promise.all([1, { family: 5 }].map((x) => settled(typeof x === "number" ? dns.promises.lookup(x) : dns.promises.lookup("a", x)).catch((e) => e)).map((p) => p.catch?.((e) => ["threw", e.code]) ?? p));
rows["promises.lookup a name that does not exist"] = () => settled(dns.promises.lookup("does-not-exist.invalid"));

// The resolve family: what a bad argument throws, and what the loopback server's records give.
const resolveMethods = ["resolve", "resolve4", "resolve6", "resolveAny", "resolveCaa", "resolveCname", "resolveMx", "resolveNaptr", "resolveNs", "resolvePtr", "resolveSoa", "resolveSrv", "resolveTxt", "reverse"];
for (const method of resolveMethods) {
  rows[`${method} bad`] = () => [[1, () => {}], ["a.test"], [{}, () => {}]].map((args) => attempt(() => dns[method](...args)));
  rows[`promises.${method} bad`] = () => attempt(() => dns.promises[method](1));
}
rows["resolve bad rrtype"] = () => [attempt(() => dns.resolve("a.test", "BOGUS", () => {})), attempt(() => dns.resolve("a.test", 1, () => {}))];
rows["reverse bad address"] = () => attempt(() => dns.reverse("not-an-ip", () => {}));
rows["Resolver"] = () => { const r = new dns.Resolver(); return [typeof r.resolve4, typeof r.cancel, Array.isArray(r.getServers()), r instanceof dns.Resolver]; };
rows["Resolver{timeout}{tries} bad"] = () => [{ timeout: -2 }, { timeout: "x" }, { tries: 0 }, { tries: "1" }, { timeout: 1.5 }, 1].map((options) => attempt(() => typeof new dns.Resolver(options)));
rows["Resolver#setServers and getServers"] = () => { const r = new dns.Resolver(); r.setServers(["1.2.3.4", "[::2]:99"]); return r.getServers(); };
rows["Resolver#setLocalAddress"] = () => { const r = new dns.Resolver(); return [["127.0.0.1"], ["127.0.0.1", "::1"], ["x"], [1], ["::1", "127.0.0.1"], []].map((args) => attempt(() => r.setLocalAddress(...args))); };
rows["Resolver#resolve4"] = () => withServer((r) => callback((done) => r.resolve4("a.test", done)).then(sorted));
rows["Resolver#resolve4{ttl}"] = () => withServer((r) => callback((done) => r.resolve4("a.test", { ttl: true }, done)));
rows["Resolver#resolve6{ttl}"] = () => withServer((r) => callback((done) => r.resolve6("a.test", { ttl: true }, done)));
rows["Resolver#resolve6"] = () => withServer((r) => callback((done) => r.resolve6("a.test", done)));
rows["Resolver#resolveMx"] = () => withServer((r) => callback((done) => r.resolveMx("mx.test", done)));
rows["Resolver#resolveTxt"] = () => withServer((r) => callback((done) => r.resolveTxt("txt.test", done)));
rows["Resolver#resolveCname"] = () => withServer((r) => callback((done) => r.resolveCname("cname.test", done)));
rows["Resolver#resolveNs"] = () => withServer((r) => callback((done) => r.resolveNs("ns.test", done)));
rows["Resolver#resolveSrv"] = () => withServer((r) => callback((done) => r.resolveSrv("srv.test", done)));
rows["Resolver#resolvePtr"] = () => withServer((r) => callback((done) => r.resolvePtr("4.3.2.1.in-addr.arpa", done)));
rows["Resolver#reverse"] = () => withServer((r) => callback((done) => r.reverse("1.2.3.4", done)));
rows["Resolver#resolve with rrtypes"] = () => withServer((r) => Promise.all(["A", "MX", "TXT"].map((type) => callback((done) => r.resolve({ A: "a.test", MX: "mx.test", TXT: "txt.test" }[type], type, done)))));
rows["Resolver#resolve4 a name that does not exist"] = () => withServer((r) => callback((done) => r.resolve4("none.test", done)));
rows["Resolver#resolveMx of a name without that record"] = () => withServer((r) => callback((done) => r.resolveMx("a.test", done)));
rows["Resolver#resolveCaa"] = () => withServer((r) => callback((done) => r.resolveCaa("a.test", done)));
rows["Resolver#resolveNaptr"] = () => withServer((r) => callback((done) => r.resolveNaptr("a.test", done)));
rows["Resolver#resolveSoa"] = () => withServer((r) => callback((done) => r.resolveSoa("a.test", done)));
rows["Resolver#resolveAny"] = () => withServer((r) => callback((done) => r.resolveAny("none.test", done)));
rows["Resolver#cancel"] = (record) => withServer((r) => {
  const pending = callback((done) => r.resolve4("a.test", done));
  r.cancel();
  return pending;
});
rows["promises.Resolver#resolve4"] = () => withServer((r) => settled(r.resolve4("a.test")).then(([status, value]) => [status, sorted(value)]), dns.promises.Resolver);
rows["promises.Resolver#resolveTxt"] = () => withServer((r) => settled(r.resolveTxt("txt.test")), dns.promises.Resolver);
rows["promises.Resolver#resolve4 a name that does not exist"] = () => withServer((r) => settled(r.resolve4("none.test")), dns.promises.Resolver);
rows["promises.Resolver#resolve6{ttl}"] = () => withServer((r) => settled(r.resolve6("a.test", { ttl: true })), dns.promises.Resolver);
rows["promises.Resolver#reverse"] = () => withServer((r) => settled(r.reverse("1.2.3.4")), dns.promises.Resolver);
rows["promises.Resolver#getServers"] = () => { const r = new dns.promises.Resolver(); r.setServers(["9.9.9.9"]); return r.getServers(); };
rows["promises.Resolver{timeout}{tries}"] = () => typeof new dns.promises.Resolver({ timeout: 100, tries: 2 }).resolve4;
rows["promises.Resolver#setLocalAddress"] = () => attempt(() => new dns.promises.Resolver().setLocalAddress("x"));
rows["promises.Resolver#cancel"] = () => withServer((r) => { const p = settled(r.resolve4("a.test")); r.cancel(); return p; }, dns.promises.Resolver);
rows["promises.Resolver#resolve bad rrtype"] = () => attempt(() => new dns.promises.Resolver().resolve("a.test", "BOGUS"));
rows["promises.getServers"] = () => Array.isArray(dns.promises.getServers());
rows["promises.setServers bad"] = () => attempt(() => dns.promises.setServers(["x"]));


// The module's own resolver (and the promises one) pointed at the loopback server for one use.
function withModuleServer(use) {
  return new Promise((resolve, reject) => {
    const server = dgram.createSocket("udp4", (message, peer) => server.send(answer(message), peer.port, peer.address));
    server.bind(0, "127.0.0.1", () => {
      const before = dns.getServers();
      dns.setServers([`127.0.0.1:${server.address().port}`]);
      const done = (settle) => (value) => { dns.setServers(before); server.close(() => settle(value)); };
      Promise.resolve().then(use).then(done(resolve), done(reject));
    });
  });
}
rows["resolve4{ttl}"] = () => withModuleServer(() => callback((done) => dns.resolve4("a.test", { ttl: true }, done)).then(sorted));
rows["resolve6{ttl}"] = () => withModuleServer(() => callback((done) => dns.resolve6("a.test", { ttl: true }, done)));
rows["promises.resolve4{ttl}"] = () => withModuleServer(() => settled(dns.promises.resolve4("a.test", { ttl: true })).then(([status, value]) => [status, sorted(value)]));
rows["promises.resolve6{ttl}"] = () => withModuleServer(() => settled(dns.promises.resolve6("a.test", { ttl: true })));
rows["setDefaultResultOrder"] = () => { const before = dns.getDefaultResultOrder(); const r = ["ipv6first", "verbatim", "ipv4first", "nope", 1].map((order) => attempt(() => { dns.setDefaultResultOrder(order); return dns.getDefaultResultOrder(); })); dns.setDefaultResultOrder(before); return r; };
rows["Resolver#getServers"] = () => { const r = new dns.Resolver(); r.setServers(["127.0.0.1", "[::1]:5353"]); return r.getServers(); };
rows["Resolver{timeout}{tries}"] = () => [{ timeout: 100, tries: 1 }, { timeout: -1 }, { tries: 3 }].map((options) => attempt(() => typeof new dns.Resolver(options).resolve4));
rows["promises.Resolver{timeout}{tries}"] = () => [{ timeout: 100, tries: 1 }, { timeout: -3 }, { tries: 0 }].map((options) => attempt(() => typeof new dns.promises.Resolver(options).resolve4));
rows["promises.Resolver#setServers"] = () => { const r = new dns.promises.Resolver(); return [attempt(() => r.setServers(["127.0.0.1:53", "::1"])), r.getServers(), attempt(() => r.setServers(["x"]))]; };
const promiseQueries = { resolveCname: "cname.test", resolveMx: "mx.test", resolveNs: "ns.test", resolvePtr: "4.3.2.1.in-addr.arpa", resolveSrv: "srv.test", resolveCaa: "a.test", resolveNaptr: "a.test", resolveSoa: "a.test", resolveAny: "none.test" };
for (const [method, name] of Object.entries(promiseQueries)) {
  rows[`promises.Resolver#${method}`] = () => withServer((r) => settled(r[method](name)), dns.promises.Resolver);
}
rows["promises.Resolver#resolve4{ttl}"] = () => withServer((r) => settled(r.resolve4("a.test", { ttl: true })).then(([status, value]) => [status, sorted(value)]), dns.promises.Resolver);
rows["promises.lookup{all}{family}{hints}{order}{verbatim}"] = () => Promise.all([
  { all: true, family: 6 }, { family: 4, hints: dns.ADDRCONFIG }, { order: "ipv6first", all: true }, { verbatim: true }, { family: "IPv4" }, { hints: -1 }, { order: "x" },
].map((options) => Promise.resolve().then(() => settled(dns.promises.lookup("::1", options))).catch((error) => ["threw", error.name, error.code, error.message])));
for (const name of constantNames) rows[`promises.${name}`] = () => dns.promises[name];

// With two arguments the second is the callback, whatever it is: options come only with three.
rows["Resolver#resolveNs bad callback"] = () => [["x", 1], ["x", {}, 1], ["x", {}]].map((args) => attempt(() => new dns.Resolver().resolveNs(...args)));
rows["resolve4 bad callback"] = () => [["x", 1], ["x", { ttl: true }]].map((args) => attempt(() => dns.resolve4(...args)));
rows["lookup a name that does not exist: errno"] = () => new Promise((resolve) => dns.lookup("does-not-exist.invalid", (error) => resolve([error.code, error.errno, error.syscall, error.hostname])));
rows["promises.lookup a name that does not exist: errno"] = () => dns.promises.lookup("does-not-exist.invalid").catch((error) => [error.code, error.errno, error.syscall]);

// What a call returns is its request, with the facts node's request carries.
const requestFacts = (request) => [request.constructor.name, Object.keys(request), request.bindingName, request.hostname, request.ttl, request.family, request.port, typeof request.callback, typeof request.oncomplete];
rows["lookup returns its request"] = () => [dns.lookup("localhost", () => {}), dns.lookup("localhost", { family: 6, all: true }, () => {}), dns.lookup("127.0.0.1", () => {})].map(requestFacts);
rows["lookupService returns its request"] = () => requestFacts(dns.lookupService("127.0.0.1", 22, () => {}));
rows["Resolver#resolve4 returns its request"] = () => {
  const resolver = new dns.Resolver();
  resolver.setServers(["127.0.0.1:9"]);
  const requests = [resolver.resolve4("x.test", () => {}), resolver.resolve4("x.test", { ttl: true }, () => {}), resolver.resolve("x.test", "MX", () => {}), resolver.resolve("x.test", "AAAA", () => {}), resolver.reverse("1.2.3.4", () => {})].map(requestFacts);
  resolver.cancel();
  return requests;
};
// With two arguments a second that is no options object is the missing callback.
rows["lookup bad callback"] = () => [["x", "4"], ["x", true], ["x", 4], ["x", {}], ["x", null]].map((args) => attempt(() => dns.lookup(...args)));

const differences = {};
const knownDifferences = {};
module.exports = { module: "dns", rows, differences, knownDifferences };
