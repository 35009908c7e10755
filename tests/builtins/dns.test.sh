# node:dns against a real name server: dnsmasq on a free loopback port, serving a hosts file this
# test writes: A, AAAA (with TTLs), MX, TXT, SRV, CNAME, reverse lookups, a missing name (ENOTFOUND),
# a dead server (a timeout or refusal), the promise forms and Resolver.setServers; then lookups
# through the system resolver (names of the hosts file only: nothing leaves the machine),
# lookupService and the argument errors; Kiv.dns the same ways (system lookups, resolve with servers).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > system.cjs <<'JS'
const dns = require("dns");
dns.lookup("localhost", { family: 4 }, (e, address, family) => {
  console.log("lookup", e, address, family);
  dns.lookup("127.0.0.1", { all: true }, (e, list) => {
    console.log("ip", JSON.stringify(list));
    // (No lookup of a missing name here: it would ask the machine's name server.)
    dns.promises.lookup("localhost", { family: 4, all: true }).then((list) => {
      console.log("promise", JSON.stringify(list));
      dns.lookupService("127.0.0.1", 22, (e, host, service) => console.log("service", e, typeof host, service));
    });
  });
});
for (const bad of [() => dns.lookup(5, () => {}), () => dns.lookup("x", 5, () => {}), () => dns.lookup("x", { hints: 9999 }, () => {}),
                   () => dns.lookupService("127.0.0.1"), () => new dns.Resolver({ timeout: 1.5 }), () => dns.setServers(["not a server"]),
                   () => dns.resolve("x", "BOGUS", () => {})]) {
  try { bad(); } catch (e) { console.log("throws", e.code); }
}
const r = new dns.Resolver();
r.setServers(["[::1]:5353", "8.8.8.8", "1.2.3.4:99"]);
console.log(JSON.stringify(r.getServers()), dns.NOTFOUND, typeof dns.promises.Resolver, dns.getDefaultResultOrder());
JS
check_run system 0 'throws ERR_INVALID_ARG_TYPE
throws ERR_INVALID_ARG_VALUE
throws ERR_INVALID_ARG_VALUE
throws ERR_MISSING_ARGS
throws ERR_OUT_OF_RANGE
throws ERR_INVALID_IP_ADDRESS
throws ERR_INVALID_ARG_VALUE
["[::1]:5353","8.8.8.8","1.2.3.4:99"] ENOTFOUND function verbatim
lookup null 127.0.0.1 4
ip [{"address":"127.0.0.1","family":4}]
promise [{"address":"127.0.0.1","family":4}]
service null string ssh' "" system.cjs

# A reverse lookup answers from the hosts file first, as c-ares does: the aliases of the address
# (the names after the first, over all its lines), with no query sent.
printf 'const dns = require("dns");\ndns.reverse("127.0.0.1", (e, names) => console.log(e, JSON.stringify(names)));\n' > hosts_reverse.cjs
want=$(awk '{ sub(/#.*/, "") } $1 == "127.0.0.1" { for (i = 2; i <= NF; i++) names[n++] = $i }
  END { printf "null ["; for (i = 1; i < n; i++) printf "%s\"%s\"", (i > 1 ? "," : ""), names[i]; print "]" }' /etc/hosts)
if grep -q '^127\.0\.0\.1[[:space:]]' /etc/hosts; then
  check_run hosts_reverse 0 "$want" "" hosts_reverse.cjs
fi

# Kiv.dns through the system resolver (hosts-file names and addresses only) and its argument errors.
cat > kiv_system.mjs <<'JS'
const show = (label, p) => p.then((v) => console.log(label, JSON.stringify(v)), (e) => console.log(label, e.code, e.syscall, e.hostname));
await show("localhost", Kiv.dns.lookup("localhost", { family: 4 }));
await show("ip", Kiv.dns.lookup("127.0.0.1"));
await show("ip6", Kiv.dns.lookup("::1", { family: 6 }));
await show("service", Kiv.dns.lookupService("127.0.0.1", 80));
console.log("servers", Array.isArray(Kiv.dns.getServers()), [Kiv.dns.ADDRCONFIG, Kiv.dns.ALL, Kiv.dns.V4MAPPED].every(Number.isInteger));
for (const args of [[], [5], [null, {}]]) try { Kiv.dns.lookup(...args); } catch (e) { console.log(e.constructor.name, e.message); }
for (const args of [["x", 5], ["x.test", "BOGUS"]]) try { await Kiv.dns.resolve(...args); } catch (e) { console.log(e.constructor.name, e.code, e.message); }
JS
check_run kiv_system 0 'localhost [{"address":"127.0.0.1","family":4}]
ip [{"address":"127.0.0.1","family":4}]
ip6 [{"address":"::1","family":6}]
service {"hostname":"localhost","service":"http"}
servers true true
TypeError The "hostname" argument must be of type string
TypeError The "hostname" argument must be of type string
TypeError The "hostname" argument must be of type string
TypeError undefined The "rrtype" argument must be of type string
TypeError ERR_INVALID_ARG_VALUE The argument '\''rrtype'\'' is invalid. Received '\''BOGUS'\''' "" kiv_system.mjs

# A callback's throw reaches process 'uncaughtException' as a throw of its own, not as a rejection
# (it runs in the answer's promise reaction): the system resolver's lookups, and a Resolver's
# queries answered by a dead server (refused at once).
cat > callback_throws.cjs <<'EOF2'
const dns = require("dns");
const dead = new dns.Resolver({ tries: 1, timeout: 500 });
dead.setServers(["127.0.0.1:9"]);
const calls = [
  ["lookup", (cb) => dns.lookup("localhost", cb)],
  ["lookup all", (cb) => dns.lookup("localhost", { all: true }, cb)],
  ["lookupService", (cb) => dns.lookupService("127.0.0.1", 22, cb)],
  ["resolve4", (cb) => dead.resolve4("x.test", cb)],
  ["resolve MX", (cb) => dead.resolve("x.test", "MX", cb)],
  ["reverse", (cb) => dead.reverse("192.0.2.1", cb)],
];
let i = 0;
process.on("unhandledRejection", (e) => { console.log("rejection", e.message); next(); });
process.on("uncaughtException", (e, origin) => { console.log(origin, e.message); next(); });
function next() {
  if (i === calls.length) return;
  const [name, call] = calls[i++];
  call(() => { throw new Error(name); });
}
next();
EOF2
printf '%s\n' "uncaughtException lookup" "uncaughtException lookup all" "uncaughtException lookupService" \
  "uncaughtException resolve4" "uncaughtException resolve MX" "uncaughtException reverse" > callback_throws.out
check_run callback_throws 0 "$(cat callback_throws.out)" "" callback_throws.cjs
check_node_output callback_throws.cjs callback_throws.out

dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
if [ ! -x "$dnsmasq" ]; then
  echo "skip: dnsmasq is not installed (scripts/setup installs dnsmasq-base)"
  exit $((failures > 0))
fi
printf '10.0.0.5 www.example.test\nfd00::5 www.example.test\n10.0.0.9 mail.example.test\n' > hosts.txt
# Too big for a UDP answer: the query goes again over TCP.
big=$(printf '%0250d,' 0 1 2 3 5 6 7 8 | tr 0 x); big=${big%,}
dnsmasq_pid=
trap 'kill $dnsmasq_pid 2>/dev/null; rm -rf "$work"' EXIT
# A port free for UDP may still be taken for TCP by a neighbouring test, and then dnsmasq exits:
# start it again on another port until it answers a query.
for _ in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$dnsmasq" --no-daemon --port="$port" --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts \
    --addn-hosts="$work/hosts.txt" --local=/example.test/ --mx-host=example.test,mail.example.test,10 \
    --txt-record=example.test,"v=spf1 -all",second --srv-host=_sip._tcp.example.test,sip.example.test,5060,1,2 \
    --cname=alias.example.test,www.example.test --txt-record=big.example.test,"$big" --pid-file= --user="$(id -un)" --log-queries --log-facility=- > dnsmasq.log 2>&1 &
  dnsmasq_pid=$!
  if python3 - "$port" "$dnsmasq_pid" <<'PY'
import os, socket, sys, time
port, pid = int(sys.argv[1]), int(sys.argv[2])
query = b"\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x03www\x07example\x04test\x00\x00\x01\x00\x01"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.2)
for _ in range(150):
    try:
        os.kill(pid, 0)
    except OSError:
        sys.exit(1)
    try:
        s.sendto(query, ("127.0.0.1", port))
        if s.recv(512)[:2] == b"\x12\x34":
            sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY
  then break; fi
  kill $dnsmasq_pid 2>/dev/null; wait $dnsmasq_pid 2>/dev/null; dnsmasq_pid=
done

cat > records.cjs <<'JS'
const dns = require("dns");
const port = process.argv[2];
// Generous: a loaded machine can take over a second to answer on loopback.
const r = new dns.Resolver({ timeout: 4000, tries: 3 });
r.setServers([`127.0.0.1:${port}`]);
const results = [];
const show = (label) => (e, v) => results.push(label + " " + (e ? `${e.code} ${e.syscall} ${e.hostname}` : JSON.stringify(v)));
r.resolve4("www.example.test", show("A"));
r.resolve4("www.example.test", { ttl: true }, (e, v) => results.push("A ttl " + JSON.stringify(v.map((x) => [x.address, typeof x.ttl]))));
r.resolve6("www.example.test", show("AAAA"));
r.resolveMx("example.test", show("MX"));
r.resolveTxt("example.test", show("TXT"));
r.resolveSrv("_sip._tcp.example.test", show("SRV"));
r.resolveCname("alias.example.test", show("CNAME"));
r.reverse("10.0.0.5", show("reverse"));
r.resolve4("nothing.example.test", show("missing"));
r.resolve("www.example.test", "AAAA", show("resolve AAAA"));
const dead = new dns.Resolver({ timeout: 200, tries: 1 });
dead.setServers(["127.0.0.1:9"]);
dead.resolve4("x.test", (e) => results.push("dead " + (e.code === "ETIMEOUT" || e.code === "ECONNREFUSED")));
const pr = new dns.promises.Resolver();
pr.setServers([`127.0.0.1:${port}`]);
pr.resolveMx("example.test").then((v) => results.push("promises " + JSON.stringify(v)));
process.on("exit", () => console.log(results.sort().join("\n")));
JS
check_kiv records 0 'A ["10.0.0.5"]
A ttl [["10.0.0.5","number"]]
AAAA ["fd00::5"]
CNAME ["www.example.test"]
MX [{"exchange":"mail.example.test","priority":10}]
SRV [{"name":"sip.example.test","port":5060,"priority":1,"weight":2}]
TXT [["v=spf1 -all","second"]]
dead true
missing ENOTFOUND queryA nothing.example.test
promises [{"exchange":"mail.example.test","priority":10}]
resolve AAAA ["fd00::5"]
reverse ["www.example.test"]' "" run records.cjs "$port"

# Kiv.dns.resolve against the same server: records by type, TTLs, a missing name, a dead server.
cat > kiv_records.mjs <<'JS'
const servers = [["127.0.0.1", Number(process.argv[2])]];
const options = { servers, timeout: 4000, tries: 3 };
const show = (label, p) => p.then((v) => console.log(label, JSON.stringify(v)), (e) => console.log(label, e.code, e.syscall, e.hostname));
await show("A", Kiv.dns.resolve("www.example.test", "A", options));
await show("AAAA", Kiv.dns.resolve("www.example.test", "AAAA", options));
await show("MX", Kiv.dns.resolve("example.test", "MX", options));
await show("TXT", Kiv.dns.resolve("example.test", "TXT", options));
await show("SRV", Kiv.dns.resolve("_sip._tcp.example.test", "SRV", options));
const timed = await Kiv.dns.resolve("www.example.test", "A", { ...options, ttl: true });
console.log("ttl", timed.map((r) => [r.address, typeof r.ttl]).join());
await show("missing", Kiv.dns.resolve("nothing.example.test", "A", options));
await Kiv.dns.resolve("x.test", "A", { servers: [["127.0.0.1", 9]], timeout: 200, tries: 1 }).catch((e) => console.log("dead", e.code === "ETIMEOUT" || e.code === "ECONNREFUSED"));
JS
check_kiv kiv_records 0 'A ["10.0.0.5"]
AAAA ["fd00::5"]
MX [{"exchange":"mail.example.test","priority":10}]
TXT [["v=spf1 -all","second"]]
SRV [{"name":"sip.example.test","port":5060,"priority":1,"weight":2}]
ttl 10.0.0.5,number
missing ENOTFOUND queryA nothing.example.test
dead true' "" run kiv_records.mjs "$port"

# Kiv.dns itself: the servers it is given, the record shorthands, reverse lookups of both
# families, and its argument errors.
cat > kiv_dns.mjs <<'JS'
const dns = Kiv.dns;
const port = Number(process.argv[2]);
for (const bad of [() => dns.resolve(), () => dns.resolve("x", "Mx"), () => dns.setServers("x"), () => dns.setServers(["x"]),
                   () => dns.setServers([[5, "10.0.0.1", 53]]), () => dns.setServers([[4, "::1", 53]]), () => dns.reverse(), () => dns.resolveMx(5),
                   () => dns.resolveSrv(""), () => dns.resolveTxt()]) {
  try { bad(); console.log("accepted"); } catch (e) { console.log("throws", e.code, e.message); }
}
dns.setServers([[4, "10.0.0.1", 53], [6, "::1", 5353], [4, "10.0.0.2", 0], [4, "10.0.0.3", 99]]);
console.log("servers", JSON.stringify(dns.getServers()));
dns.setServers([[4, "127.0.0.1", port]]);
const show = async (label, promise) => {
  try { console.log(label, JSON.stringify(await promise)); } catch (e) { console.log(label, e.code, e.syscall, e.hostname); }
};
await show("resolve", dns.resolve("www.example.test"));
await show("resolve mx", dns.resolve("example.test", "mx"));
await show("resolveMx", dns.resolveMx("example.test"));
await show("resolveSrv", dns.resolveSrv("_sip._tcp.example.test"));
await show("resolveTxt", dns.resolveTxt("example.test"));
await show("resolveCname", dns.resolveCname("alias.example.test"));
await show("resolveNs missing", dns.resolveNs("nothing.example.test"));
await show("reverse", dns.reverse("10.0.0.5"));
await show("reverse v6", dns.reverse("fd00::5"));
await show("reverse bad", dns.reverse("not an address"));
JS
check_kiv kiv_dns 0 "throws ERR_MISSING_ARGS Not enough arguments to 'resolve'. Expected 3, got 0.
throws ERR_INVALID_ARG_VALUE The argument 'rrtype' is invalid. Received 'Mx'
throws ERR_INVALID_ARG_TYPE Expected servers to be a array for 'setServers'.
throws ERR_INVALID_ARG_TYPE Expected triple to be a array for 'setServers'.
throws undefined Invalid address family
throws ERR_INVALID_IP_ADDRESS Invalid IP address: \"::1\"
throws ERR_MISSING_ARGS Not enough arguments to 'reverse'. Expected 1, got 0.
throws ERR_INVALID_ARG_TYPE Expected hostname to be a string for 'resolveMx'.
throws ERR_INVALID_ARG_TYPE Expected hostname to be a non-empty string for 'resolveSrv'.
throws ERR_MISSING_ARGS Not enough arguments to 'resolveTxt'. Expected 1, got 0.
servers [\"10.0.0.1\",\"[::1]:5353\",\"10.0.0.2\",\"10.0.0.3:99\"]
resolve [\"10.0.0.5\"]
resolve mx [{\"exchange\":\"mail.example.test\",\"priority\":10}]
resolveMx [{\"exchange\":\"mail.example.test\",\"priority\":10}]
resolveSrv [{\"name\":\"sip.example.test\",\"port\":5060,\"priority\":1,\"weight\":2}]
resolveTxt [[\"v=spf1 -all\",\"second\"]]
resolveCname [\"www.example.test\"]
resolveNs missing ENOTFOUND queryNs nothing.example.test
reverse [\"www.example.test\"]
reverse v6 [\"www.example.test\"]
reverse bad ENOTIMP getHostByAddr not an address" "" run kiv_dns.mjs "$port"

# Equal record queries in flight are asked once: three equal ones share one question to the server
# (each gets an answer of its own), one with other options asks again; the server's log counts.
cat > kiv_merge.mjs <<'JS'
const options = { servers: [["127.0.0.1", Number(process.argv[2])]], timeout: 4000, tries: 3 };
const ask = (extra) => Kiv.dns.resolve("mail.example.test", "A", { ...options, ...extra });
const answers = await Promise.all([ask(), ask(), ask(), ask({ ttl: true })]);
answers[0].push("changed");
console.log(JSON.stringify(answers.slice(1, 3)), answers[3].map((r) => r.address).join());
const failures = await Promise.allSettled([1, 2].map(() => Kiv.dns.resolve("none.example.test", "A", options)));
console.log(failures.map((f) => f.reason.code).join());
JS
asked() { grep -c 'query\[A\] mail.example.test' dnsmasq.log; }
before=$(asked)
check_kiv kiv_merge 0 '[["10.0.0.9"],["10.0.0.9"]] 10.0.0.9
ENOTFOUND,ENOTFOUND' "" run kiv_merge.mjs "$port"
sleep 0.2
after=$(asked)
if [ $((after - before)) -ne 2 ]; then
  echo "kiv_merge: the server was asked $((after - before)) times for mail.example.test, want 2"
  failures=$((failures + 1))
fi
if [ "$(grep -c 'query\[A\] none.example.test' dnsmasq.log)" -ne 1 ]; then
  echo "kiv_merge: equal failing queries were not asked once"
  failures=$((failures + 1))
fi

# setServers walks the list as forEach does (holes skipped); a resolver with queries out refuses a
# new list, the default resolvers take it.
cat > servers.cjs <<'EOF2'
const dns = require("dns");
const list = [];
list[0] = "127.0.0.1";
list[2] = "127.0.0.2";
dns.setServers(list);
console.log(dns.getServers().join(","));
const resolver = new dns.Resolver();
resolver.setServers(["127.0.0.1:1"]);
resolver.setLocalAddress("127.0.0.1");
resolver.resolve4("example.invalid", () => {});
try { resolver.setServers(["127.0.0.3"]); } catch (e) { console.log(e.code, e.message); }
resolver.cancel();
dns.setServers(["127.0.0.1:1"]);
dns.resolve4("example.invalid", () => {});
dns.setServers(["127.0.0.4"]);
console.log(dns.getServers().join(","));
EOF2
check_run servers 0 "127.0.0.1,127.0.0.2
ERR_DNS_SET_SERVERS_FAILED c-ares failed to set servers: \"There are pending queries.\" [127.0.0.3]
127.0.0.4" "" servers.cjs

# c-ares on the event loop: many queries at once on one channel (no thread each), an answer too big
# for UDP (asked again over TCP: a socket polled for writing, then reading), a server that
# never answers (the time-out and its one retry come on time), cancel() of one resolver's queries
# only, a resolver collected with a query out, and Kiv.dns moving to other servers with a query out.
cat > loop.mjs <<'JS'
import dgram from "node:dgram";
import dns from "node:dns";
import { readFileSync } from "node:fs";
const port = Number(process.argv[2]);
const live = { servers: [["127.0.0.1", port]], timeout: 4000, tries: 3 };
const threads = () => Number(/Threads:\s+(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1]);
const silent = dgram.createSocket("udp4");
let asked = 0;
silent.on("message", () => asked++);
await new Promise((bound) => silent.bind(0, "127.0.0.1", bound));
const silentPort = silent.address().port;

const before = threads();
const many = [];
for (let i = 0; i < 200; i++)
  many.push(Kiv.dns.resolve(`n${i}.example.test`, "A", live).catch((e) => e.code));
many.push(Kiv.dns.resolve("www.example.test", "A", live));
const during = threads();
const results = await Promise.all(many);
console.log("many", results.slice(0, 200).every((code) => code === "ENOTFOUND"), JSON.stringify(results[200]), during - before < 8);
const big = await Kiv.dns.resolveTxt("big.example.test", live);
console.log("over tcp", big.length, big[0].map((text) => text.length).join());

const timed = new dns.promises.Resolver({ timeout: 150, tries: 2 });
timed.setServers([`127.0.0.1:${silentPort}`]);
let start = performance.now();
const late = await timed.resolve4("late.example.test").catch((e) => e);
const took = performance.now() - start;
console.log("timeout", late.code, late.syscall, late.hostname, asked, took > 300 && took < 1900 ? "on time" : took);

const a = new dns.Resolver({ timeout: 5000, tries: 1 });
const b = new dns.Resolver({ timeout: 300, tries: 1 });
a.setServers([`127.0.0.1:${silentPort}`]);
b.setServers([`127.0.0.1:${silentPort}`]);
const settled = await new Promise((done) => {
  const lines = [];
  const note = (line) => lines.push(line) === 4 && done(lines);
  for (const name of ["c1.test", "c2.test", "c3.test"])
    a.resolve4(name, (e) => note(`${e.code} ${e.syscall} ${e.hostname}`));
  b.resolve4("other.test", (e) => note(`other ${e.code}`));
  a.cancel();
});
console.log("cancel", settled.join());
a.setServers([`127.0.0.1:${port}`]);
a.resolve4("www.example.test", (e, v) => console.log("after cancel", e, JSON.stringify(v)));
await new Promise((done) => setTimeout(done, 100));

let watch;
const orphan = (() => {
  const lost = new dns.promises.Resolver({ timeout: 300, tries: 1 });
  lost.setServers([`127.0.0.1:${silentPort}`]);
  watch = new WeakRef(lost);
  return lost.resolve4("gone.test").catch((e) => e.code);
})();
await new Promise((done) => setTimeout(done, 0));
Kiv.gc(true);
console.log("collected", watch.deref() === undefined, await orphan);

const slow = Kiv.dns.resolve("slow.test", "A", { servers: [["127.0.0.1", silentPort]], timeout: 400, tries: 1 }).catch((e) => e.code);
const quick = await Kiv.dns.resolve("www.example.test", "A", live);
console.log("switch", JSON.stringify(quick), await slow);
silent.close();
JS
check_kiv loop 0 'many true ["10.0.0.5"] true
over tcp 1 250,250,250,250,250,250,250,250
timeout ETIMEOUT queryA late.example.test 2 on time
cancel ECANCELLED queryA c1.test,ECANCELLED queryA c2.test,ECANCELLED queryA c3.test,other ETIMEOUT
after cancel null ["10.0.0.5"]
collected true ETIMEOUT
switch ["10.0.0.5"] ETIMEOUT' "" run loop.mjs "$port"

# setLocalAddress: the resolver's queries leave from that address (the server's log names it), and
# its argument errors as node gives them.
cat > local.cjs <<'JS'
const dns = require("dns");
const r = new dns.Resolver({ timeout: 4000, tries: 3 });
r.setServers([`127.0.0.1:${process.argv[2]}`]);
for (const args of [["127.0.0.1", "127.0.0.3"], ["::1", "::2"], ["bad"], ["127.0.0.1", "bad"], [5]])
  try { r.setLocalAddress(...args); console.log("accepted"); } catch (e) { console.log(e.code, e.message); }
r.setLocalAddress("127.0.0.2", "::1");
r.resolve4("local.example.test", (e) => console.log("answered", e && e.code));
JS
check_kiv local 0 'ERR_INVALID_ARG_VALUE Cannot specify two IPv4 addresses.
ERR_INVALID_ARG_VALUE Cannot specify two IPv6 addresses.
ERR_INVALID_ARG_VALUE Invalid IP address.
ERR_INVALID_ARG_VALUE Invalid IP address.
ERR_INVALID_ARG_TYPE The "ipv4" argument must be of type string. Received type number (5)
answered ENOTFOUND' "" run local.cjs "$port"
sleep 0.2
if ! grep -q 'query\[A\] local.example.test from 127.0.0.2' dnsmasq.log; then
  echo "local: the query did not come from 127.0.0.2: $(grep local.example.test dnsmasq.log)"
  failures=$((failures + 1))
fi

# node:dns's resolvers are DNSResolver objects (their _handle): no constructor and no global; the
# methods check their receiver and arguments; each has its own servers and source address, and
# one with a query out refuses new servers while node:dns's default resolver takes them.
cat > resolver_class.mjs <<'JS'
import dns from "node:dns";
const port = Number(process.argv[2]);
const fresh = () => { const r = new dns.promises.Resolver({ timeout: 4000, tries: 3 }); r.setServers([`127.0.0.1:${port}`]); return r; };
const h = fresh()._handle;
// One with no query out: a busy one refuses new servers before it reads them.
const idle = () => new dns.Resolver()._handle;
const proto = Object.getPrototypeOf(h);
console.log(Object.prototype.toString.call(h), typeof globalThis.DNSResolver, proto.constructor === Object, proto.resolve.length, proto.cancel.length);
const said = (f) => { try { const v = f(); return v instanceof Promise ? (v.catch(() => {}), "promise") : String(v); } catch (e) { return `${e.name} ${e.code} ${e.message}`; } };
const cases = [
  ["other receiver", () => proto.getServers.call({})],
  ["no name", () => h.resolveMx()],
  ["number name", () => h.resolveTxt(5)],
  ["empty name", () => h.resolveSrv("")],
  ["empty name NS", () => h.resolveNs("")],
  ["String object", () => h.resolveCname(new String("alias.example.test"))],
  ["bad type", () => h.resolve("x", "BOGUS")],
  ["family 5", () => idle().setServers([[5, "1.1.1.1", 53]])],
  ["v6 text as v4", () => idle().setServers([[4, "::1", 53]])],
  ["not an array", () => idle().setServers("1.1.1.1")],
  ["string triple", () => idle().setServers(["1.1.1.1"])],
  ["two v6", () => h.setLocalAddress("::1", "::2")],
];
for (const [label, f] of cases) console.log(label, said(f));
const listed = new dns.Resolver();
listed._handle.setServers([[4, "127.0.0.1", port], [6, "::1", 5353], [4, "10.0.0.1", 53], [4, "10.0.0.2", 0]]);
console.log(JSON.stringify(listed.getServers()), JSON.stringify(listed._handle.getServers()));
const r = fresh();
r.setLocalAddress("127.0.0.5");
const answers = Promise.all([r._handle.resolve("www.example.test", "A", { ttl: true }), r._handle.reverse("10.0.0.5"), r.resolveMx("example.test")]);
console.log("busy", said(() => r._handle.setServers([[4, "127.0.0.1", port]])));
// The module-level functions share Kiv.dns's default resolver, which takes servers with a query out.
Kiv.dns.setServers([[4, "127.0.0.1", port]]);
const d = dns.promises.resolve4("www.example.test").catch((e) => e.code);
dns.promises.setServers([`127.0.0.1:${port}`, "[::1]:9"]);
const [a, names, mx] = await answers;
console.log(JSON.stringify(a.map((x) => [x.address, typeof x.ttl])), JSON.stringify(names), JSON.stringify(mx));
console.log("default", JSON.stringify(await d), JSON.stringify(dns.getServers()), JSON.stringify(Kiv.dns.getServers()));
JS
check_kiv resolver_class 0 '[object DNSResolver] undefined true 3 0
other receiver TypeError ERR_INVALID_THIS Expected this to be instanceof DNSResolver, but received an instance of Object
no name TypeError ERR_MISSING_ARGS Not enough arguments to '"'"'resolveMx'"'"'. Expected 1, got 0.
number name TypeError ERR_INVALID_ARG_TYPE Expected hostname to be a string for '"'"'resolveTxt'"'"'.
empty name TypeError ERR_INVALID_ARG_TYPE Expected hostname to be a non-empty string for '"'"'resolveSrv'"'"'.
empty name NS promise
String object promise
bad type TypeError ERR_INVALID_ARG_VALUE The argument '"'"'rrtype'"'"' is invalid. Received '"'"'BOGUS'"'"'
family 5 Error undefined Invalid address family
v6 text as v4 TypeError ERR_INVALID_IP_ADDRESS Invalid IP address: "::1"
not an array TypeError ERR_INVALID_ARG_TYPE Expected servers to be a array for '"'"'setServers'"'"'.
string triple TypeError ERR_INVALID_ARG_TYPE Expected triple to be a array for '"'"'setServers'"'"'.
two v6 Error undefined Cannot specify two IPv6 addresses.
["127.0.0.1:'"$port"'","[::1]:5353","10.0.0.1","10.0.0.2"] [["127.0.0.1",'"$port"'],["::1",5353],["10.0.0.1",53],["10.0.0.2",53]]
busy Error ERR_DNS_SET_SERVERS_FAILED Failed to set servers: there are pending queries
[["10.0.0.5","number"]] ["www.example.test"] [{"exchange":"mail.example.test","priority":10}]
default ["10.0.0.5"] ["127.0.0.1:'"$port"'","[::1]:9"] ["127.0.0.1:'"$port"'","[::1]:9"]' "" run resolver_class.mjs "$port"
sleep 0.2
if ! grep -q 'query\[MX\] example.test from 127.0.0.5' dnsmasq.log; then
  echo "resolver_class: the MX query did not come from 127.0.0.5: $(grep 'query\[MX\]' dnsmasq.log)"
  failures=$((failures + 1))
fi

# --dns-result-order from the command line or NODE_OPTIONS (the command line wins; 0, 4, 6 name the
# three orders; an unknown value leaves the default).
order='console.log(require("dns").getDefaultResultOrder())'
check 0 ipv4first --dns-result-order=ipv4first -e "$order"
check 0 ipv6first --dns-result-order 6 -e "$order"
check 0 verbatim --dns-result-order=bogus -e "$order"
NODE_OPTIONS=--dns-result-order=ipv4first check 0 ipv4first -e "$order"
NODE_OPTIONS=--dns-result-order=ipv4first check 0 verbatim --dns-result-order=0 -e "$order"

exit $((failures > 0))
