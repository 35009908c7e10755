# process.binding('http_parser'): the llhttp suite's request and response cases through HTTPParser
# (every case whole, split in two at every byte and fed a byte at a time must give the same
# events), then the binding's own behaviour: its shape, pipelined messages, returned errors that
# stick, malformed input (node's codes and offsets), the header limit, end of input, header batches of 31 pairs, trailers, upgrades, a
# skip-body answer, pause and resume, throwing callbacks, execute called again from a callback, and the connection list.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

check_kiv fixtures 0 '247 of 247 cases pass (4 without a lenient flag here skipped), 0 differ when split' "" \
  "$KIV_TEST_DIR/http_parser_fixtures.js" "${KIV_FIXTURES_DIR:?}/llhttp/test" --split

cat > api.js <<'EOF2'
const binding = process.binding("http_parser");
const { HTTPParser, ConnectionsList, methods, allMethods } = binding;
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const describe = (r) => r instanceof Error ? `Error ${r.message} ${r.code} ${JSON.stringify(r.reason)} ${r.bytesParsed}` : String(r);
function parser(type, events, options = {}) {
  const p = new HTTPParser();
  p[HTTPParser.kOnHeaders] = (h, u) => events.push(["headers", h, u]);
  p[HTTPParser.kOnHeadersComplete] = (ma, mi, h, m, u, s, sm, up, ka) => { events.push(["complete", ma, mi, h, m === undefined ? m : allMethods[m], u, s, sm, up, ka]); return options.ret ?? 0; };
  p[HTTPParser.kOnBody] = (b) => events.push(["body", b.toString()]);
  p[HTTPParser.kOnMessageComplete] = () => events.push(["done"]);
  p.initialize(type, {}, options.max ?? 0, options.lenient ?? 0, options.list);
  return p;
}
// The binding's shape.
log(Object.keys(binding), methods.length, allMethods.length, methods[24], allMethods[34], allMethods[46], methods[34]);
log(HTTPParser.name, HTTPParser.length, HTTPParser.REQUEST, HTTPParser.RESPONSE, HTTPParser.kOnExecute, HTTPParser.kLenientAll, HTTPParser(), typeof new HTTPParser(1, 2));
log(Object.getOwnPropertyNames(HTTPParser.prototype).sort(), ConnectionsList.length, ConnectionsList.prototype.idle.call({}));
log(attempt(() => HTTPParser.prototype.execute.call({}, Buffer.from("x"))), Object.prototype.toString.call(new HTTPParser()));
// One request, keep-alive, then a pipelined one with a body.
let ev = [];
let p = parser(HTTPParser.REQUEST, ev);
log(p.execute(Buffer.from("GET / HTTP/1.1\r\nHost: a\r\n\r\n")), p.headersCompleted(), p.execute(), p.execute("GET"), p.execute([1]));
log(p.execute(Buffer.from("POST /x?y HTTP/1.0\r\nContent-Length: 3\r\nConnection: keep-alive\r\n\r\nabc")), ev);
// Errors are returned, not thrown, and stick until initialize.
ev = []; p = parser(HTTPParser.REQUEST, ev);
log(describe(p.execute(Buffer.from("FOO / HTTP/1.1\r\n\r\n"))), describe(p.execute(Buffer.from("GET"))));
ev = []; p = parser(HTTPParser.REQUEST, ev, { max: 10 });
log(describe(p.execute(Buffer.from("GET /123456789 HTTP/1.1\r\n\r\n"))));
ev = []; p = parser(HTTPParser.REQUEST, ev, { max: 10 });
log(describe(p.execute(Buffer.from("GET /12345678 HTTP/1.1\r\n\r\n"))), ev.length);
// A response read to the end of the connection; finish in the middle of a head.
ev = []; p = parser(HTTPParser.RESPONSE, ev);
log(p.execute(Buffer.from("HTTP/1.1 200 OK\r\n\r\nhello")), describe(p.finish()), ev);
ev = []; p = parser(HTTPParser.RESPONSE, ev);
log(p.execute(Buffer.from("HTTP/1.1 200 OK\r\nX: ")), describe(p.finish()));
// 40 headers: 31 pairs at the 32nd name, then the rest; the next message goes through kOnHeaders too.
ev = []; p = parser(HTTPParser.REQUEST, ev);
let many = "GET /many HTTP/1.1\r\n";
for (let i = 0; i < 40; i++) many += `H${i}: v${i} \t\r\n`;
log(p.execute(Buffer.from(many + "\r\n")), ev.map((e) => e[0] === "headers" ? [e[0], e[1].length, e[1][61], e[2]] : e.slice(0, 4)));
ev.length = 0;
p.execute(Buffer.from("GET /b HTTP/1.1\r\nA: 1\r\n\r\n"));
log(ev);
// Trailers, upgrade, skip-body answer, pause and resume.
ev = []; p = parser(HTTPParser.REQUEST, ev);
log(p.execute(Buffer.from("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b\r\nabc\r\n0\r\nT: 1\r\n\r\n")), ev);
ev = []; p = parser(HTTPParser.REQUEST, ev);
log(p.execute(Buffer.from("GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: ws\r\n\r\nraw bytes")), ev);
ev = []; p = parser(HTTPParser.RESPONSE, ev, { ret: 1 });
log(p.execute(Buffer.from("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHTTP/1.1 204 No\r\n\r\n")), ev);
ev = []; p = parser(HTTPParser.REQUEST, ev);
p.pause();
log(describe(p.execute(Buffer.from("GET / HTTP/1.1\r\n\r\n"))));
p.resume();
log(p.execute(Buffer.from("GET / HTTP/1.1\r\n\r\n")), ev.length);
// A callback that throws: the exception propagates out of execute.
p = new HTTPParser();
p.initialize(HTTPParser.REQUEST, {});
p[HTTPParser.kOnHeadersComplete] = () => { throw new Error("boom"); };
log(attempt(() => p.execute(Buffer.from("GET / HTTP/1.1\r\n\r\n"))));
// Fed again from a callback: the nested bytes are parsed at once from where the running call began
// (its copy or pinned buffer untouched), then the running call goes on and later calls continue it.
for (const wrap of [(t) => Buffer.from(t), (t) => new Uint8Array(Buffer.from(t))]) {
  ev = [];
  p = new HTTPParser();
  p.initialize(HTTPParser.RESPONSE, {});
  p[HTTPParser.kOnHeadersComplete] = (ma, mi, h, m, u, s) => {
    ev.push([s, h]);
    if (s === 100 && ev.length === 1)
      ev.push(p.execute(wrap("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")));
    return s === 100 ? 1 : 0;
  };
  p[HTTPParser.kOnBody] = (b) => ev.push(b.toString());
  p[HTTPParser.kOnMessageComplete] = () => ev.push("done");
  ev.push(p.execute(wrap("HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 204 No\r\n\r\n")));
  ev.push(p.execute(wrap("HTTP/1.1 201 K\r\nContent-Length: 0\r\n\r\n")));
  log(ev);
}
// Connections: active while a message is in progress, idle after, expired after the timeout.
const list = new ConnectionsList();
ev = [];
const a = parser(HTTPParser.REQUEST, ev, { list });
const b = parser(HTTPParser.REQUEST, ev, { list });
a.execute(Buffer.from("GET / HTTP/1.1\r\n\r\n"));
b.execute(Buffer.from("GET / HTTP/1.1\r\nHost"));
log(list.all().length, list.idle()[0] === a, list.active().length, list.active()[0] === b, list.expired(0, 0).length);
const until = Date.now() + 30;
while (Date.now() < until);
log(list.expired(10, 0).length, list.active().length, list.all().length, a.duration(), b.duration() > 20);
b.remove();
log(list.all().length, a.getCurrentBuffer().length);
a.close();
log(a.execute(Buffer.from("x")), a.finish(), a.headersCompleted(), a.duration(), a.free(), a.initialize(1, {}, 0, 0, {}));
EOF2

check_run api 0 '["methods","allMethods","HTTPParser","ConnectionsList"] 35 47 M-SEARCH PRI QUERY QUERY
HTTPParser 0 1 2 5 1023 undefined object
["close","constructor","consume","duration","execute","finish","free","getCurrentBuffer","headersCompleted","initialize","pause","remove","resume","unconsume"] 2 undefined
TypeError ERR_INVALID_THIS: Can only call HTTPParser.execute on instances of HTTPParser [object HTTPParser]
27 true undefined undefined undefined
68 [["complete",1,1,["Host","a"],"GET","/",null,null,false,true],["done"],["complete",1,0,["Content-Length","3","Connection","keep-alive"],"POST","/x?y",null,null,false,true],["body","abc"],["done"]]
Error Parse Error HPE_INVALID_METHOD "Invalid method encountered" 1 Error Parse Error HPE_INVALID_METHOD "Invalid method encountered" 3
Error Parse Error HPE_HEADER_OVERFLOW "Header overflow" 14
26 2
24 undefined [["complete",1,1,[],null,null,200,"OK",false,false],["body","hello"],["done"]]
20 Error Parse Error HPE_INVALID_EOF_STATE "Invalid EOF state" 0
482 [["headers",62,"v30","/many"],["headers",18,null,""],["complete",1,1,null],["done"]]
[["headers",["A","1"],"/b"],["complete",1,1,null,"GET",null,null,null,false,true],["done"]]
70 [["complete",1,1,["Transfer-Encoding","chunked"],"POST","/",null,null,false,true],["body","abc"],["headers",["T","1"],"/"],["done"]]
52 [["complete",1,1,["Connection","Upgrade","Upgrade","ws"],"GET","/",null,null,true,true],["done"]]
57 [["complete",1,1,["Content-Length","5"],null,null,200,"OK",false,true],["done"],["complete",1,1,[],null,null,204,"No",false,true],["done"]]
Error Parse Error HPE_PAUSED "Paused" 18
18 2
Error undefined: boom
[[100,["X","y"]],[200,["Content-Length","2"]],"hi","done",40,"done",[204,[]],"done",50,[201,["Content-Length","0"]],"done",37]
[[100,["X","y"]],[200,["Content-Length","2"]],"hi","done",40,"done",[204,[]],"done",50,[201,["Content-Length","0"]],"done",37]
2 true 1 true 0
1 0 2 0 true
1 0
undefined undefined undefined undefined undefined undefined' "" api.js

# Malformed heads and bodies give the codes, reasons and offsets node gives.
cat > malformed.js <<'EOF2'
// Malformed heads and bodies: the error code, reason and offset each gives.
const { HTTPParser } = process.binding("http_parser");
const cases = [
  [1, "GET\u0000/ HTTP/1.1\r\n\r\n"], [1, "GE T / HTTP/1.1\r\n\r\n"], [1, "GET_P / HTTP/1.1\r\n\r\n"], [1, "get / HTTP/1.1\r\n\r\n"],
  [1, "GET / HTTP/1.1X\r\n"], [1, "GET / HTTP/1.2\r\n\r\n"], [1, "GET x HTTP/1.1\r\n"], [1, "GET http:/x HTTP/1.1\r\n"],
  [1, "GET /a\tb HTTP/1.1\r\n\r\n"], [1, "GET /a\u007fb HTTP/1.1\r\n\r\n"], [1, "GET /a#b\u0001 HTTP/1.1\r\n\r\n"], [1, "GET / \fHTTP/1.1\r\n\r\n"],
  [1, "GET / HTTP/1.1\r\nA: b\r\n\n"], [1, "GET / HTTP/1.1\r\nFoo bar: x\r\n\r\n"], [1, "GET / HTTP/1.1\r\nConnection : close\r\n\r\n"],
  [1, "GET / HTTP/1.1\r\n\tHost: a\r\n\r\n"], [1, "GET / HTTP/1.1\r\nA: b\u0001c\r\n\r\n"], [1, "GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"],
  [1, "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"], [1, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n"],
  [1, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;a\u0001\r\nx\r\n0\r\n\r\n"], [1, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;a=b\nx\r\n0\r\n\r\n"],
  [1, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\n0\r\n\r\n"], [1, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n"],
  [2, "HTTP/1.1 200\nOK\r\n\r\n"], [2, "HTTP/1.1 200X\r\n\r\n"], [2, "HTTP/1.1  200 OK\r\n\r\n"], [2, "HTP/1.1 200 OK\r\n\r\n"],
  [1, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"], [1, "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n"],
];
for (const [index, [type, text]] of cases.entries()) {
  const p = new HTTPParser();
  p.initialize(type, {});
  const r = p.execute(Buffer.from(text, "latin1"));
  console.log(index, r instanceof Error ? `${r.code} ${JSON.stringify(r.reason)} ${r.bytesParsed}` : r);
}
EOF2
check_run malformed 0 '0 HPE_INVALID_METHOD "Expected space after method" 3
1 HPE_INVALID_METHOD "Invalid method encountered" 2
2 HPE_INVALID_METHOD "Invalid method encountered" 5
3 HPE_INVALID_METHOD "Invalid method encountered" 0
4 HPE_INVALID_VERSION "Expected CRLF after version" 14
5 HPE_INVALID_VERSION "Invalid HTTP version" 14
6 HPE_INVALID_URL "Invalid characters in url" 6
7 HPE_INVALID_URL "Unexpected char in url schema" 10
8 HPE_INVALID_URL "Invalid characters in url" 7
9 HPE_INVALID_URL "Invalid char in url path" 6
10 HPE_INVALID_URL "Invalid char in url fragment start" 8
11 HPE_INVALID_URL "Invalid characters in url" 7
12 HPE_INVALID_HEADER_TOKEN "Invalid header field char" 23
13 HPE_INVALID_HEADER_TOKEN "Invalid header token" 19
14 HPE_INVALID_HEADER_TOKEN "Invalid header field char" 27
15 HPE_INVALID_HEADER_TOKEN "Invalid header token" 16
16 HPE_INVALID_HEADER_TOKEN "Invalid header value char" 20
17 HPE_INVALID_CONTENT_LENGTH "Invalid character in Content-Length" 33
18 HPE_INVALID_TRANSFER_ENCODING "Request has invalid `Transfer-Encoding`" 44
19 HPE_CR_EXPECTED "Missing expected CR after chunk size" 49
20 HPE_STRICT "Invalid character in chunk extensions name" 51
21 HPE_CR_EXPECTED "Missing expected CR after chunk extension value" 52
22 HPE_CR_EXPECTED "Missing expected CR after chunk data" 52
23 HPE_INVALID_CHUNK_SIZE "Chunk size overflow" 64
24 HPE_INVALID_STATUS "Invalid response status" 13
25 HPE_INVALID_STATUS "Invalid response status" 12
26 HPE_INVALID_STATUS "Invalid status code" 9
27 HPE_INVALID_CONSTANT "Expected HTTP/, RTSP/ or ICE/" 2
28 HPE_PAUSED_H2_UPGRADE "Pause on PRI/Upgrade" 24
29 HPE_CLOSED_CONNECTION "Data after `Connection: close`" 19' "" malformed.js

# --max-http-header-size: http.maxHeaderSize reports it and a parser initialised without a limit
# keeps to it (a 32-byte head passes 32 and overflows 10, as node's does).
cat > max_header.js <<'EOF2'
const { HTTPParser } = process.binding("http_parser");
const p = new HTTPParser();
p.initialize(HTTPParser.REQUEST, {}, 0);
const r = p.execute(Buffer.from("GET / HTTP/1.1\r\nHost: abcdef\r\n\r\n"));
console.log(require("http").maxHeaderSize, r instanceof Error ? r.code : r);
EOF2
check_kiv max_default 0 '16384 32' "" max_header.js
check_kiv max_32 0 '32 32' "" --max-http-header-size=32 max_header.js
check_kiv max_10 0 '10 HPE_HEADER_OVERFLOW' "" --max-http-header-size 10 max_header.js
check_kiv max_print 0 '10' "" --max-http-header-size=10 -p 'http.maxHeaderSize'

exit $((failures > 0))
