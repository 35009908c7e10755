// Runs the request and response cases of the llhttp test suite (markdown files: an input block and
// the expected event log) through process.binding('http_parser').HTTPParser and compares what the
// binding reports: message starts, the header block (version, method or status, url, status text,
// header pairs), body bytes, trailers, message ends, upgrades, errors with their offsets.
// Usage: http_parser_fixtures.js <fixture test dir> [--split] [--verbose]
// --split also feeds every case in two pieces at every byte boundary and one byte at a time, and
// requires the same events.
"use strict";
const fs = require("fs");
const path = require("path");
const { HTTPParser } = process.binding("http_parser");

const errorNames = {
  0: "HPE_OK", 1: "HPE_INTERNAL", 2: "HPE_STRICT", 3: "HPE_LF_EXPECTED", 4: "HPE_UNEXPECTED_CONTENT_LENGTH",
  5: "HPE_CLOSED_CONNECTION", 6: "HPE_INVALID_METHOD", 7: "HPE_INVALID_URL", 8: "HPE_INVALID_CONSTANT",
  9: "HPE_INVALID_VERSION", 10: "HPE_INVALID_HEADER_TOKEN", 11: "HPE_INVALID_CONTENT_LENGTH",
  12: "HPE_INVALID_CHUNK_SIZE", 13: "HPE_INVALID_STATUS", 14: "HPE_INVALID_EOF_STATE",
  15: "HPE_INVALID_TRANSFER_ENCODING", 16: "HPE_CB_MESSAGE_BEGIN", 17: "HPE_CB_HEADERS_COMPLETE",
  18: "HPE_CB_MESSAGE_COMPLETE", 19: "HPE_CB_CHUNK_HEADER", 20: "HPE_CB_CHUNK_COMPLETE", 21: "HPE_PAUSED",
  22: "HPE_PAUSED_UPGRADE", 23: "HPE_PAUSED_H2_UPGRADE", 24: "HPE_USER", 25: "HPE_CR_EXPECTED",
  30: "HPE_UNEXPECTED_SPACE",
};

const lenientFlags = {
  "headers": HTTPParser.kLenientHeaders, "chunked-length": HTTPParser.kLenientChunkedLength,
  "keep-alive": HTTPParser.kLenientKeepAlive, "transfer-encoding": HTTPParser.kLenientTransferEncoding,
  "version": HTTPParser.kLenientVersion, "data-after-close": HTTPParser.kLenientDataAfterClose,
  "optional-lf-after-cr": HTTPParser.kLenientOptionalLFAfterCR,
  "optional-crlf-after-chunk": HTTPParser.kLenientOptionalCRLFAfterChunk,
  "optional-cr-before-lf": HTTPParser.kLenientOptionalCRBeforeLF,
  "spaces-after-chunk-size": HTTPParser.kLenientSpacesAfterChunkSize, "all": HTTPParser.kLenientAll,
};

// The input block as bytes: a backslash at a line end joins lines, other line ends are CRLF, and
// \r \n \t \f \xHH and octal escapes stand for their bytes.
function inputBytes(text) {
  let s = text.replace(/\\(?:\r\n|\r|\n)/g, "").replace(/\r\n|\r|\n/g, "\r\n");
  s = s.replace(/\\r/g, "\r").replace(/\\n/g, "\n").replace(/\\t/g, "\t").replace(/\\f/g, "\f")
    .replace(/\\x([0-9a-fA-F]+)/g, (_, h) => String.fromCharCode(parseInt(h, 16)))
    .replace(/\\([0-7]{1,3})/g, (_, o) => String.fromCharCode(parseInt(o, 8)));
  const bytes = [];
  for (const ch of s) {
    const code = ch.codePointAt(0);
    if (code < 0x100) bytes.push(code);
    else bytes.push(...Buffer.from(ch, "utf8"));
  }
  return Buffer.from(bytes);
}

function parseCases(file) {
  const text = fs.readFileSync(file, "utf8");
  const cases = [];
  const re = /^(#+ .*)$|<!-- meta=(\{.*?\}) -->|```http\n([\s\S]*?)\n?```|```log\n([\s\S]*?)```/gm;
  let title = "", meta = null, input = null;
  for (let m; (m = re.exec(text)); ) {
    if (m[1]) title = m[1].replace(/^#+ /, "");
    else if (m[2]) meta = JSON.parse(m[2]);
    else if (m[3] !== undefined) input = m[3];
    else if (m[4] !== undefined && meta && input !== null) {
      cases.push({ file: path.basename(path.dirname(file)) + "/" + path.basename(file), title, meta, input: inputBytes(input), log: m[4] });
      meta = null;
      input = null;
    }
  }
  return cases;
}

// Span texts are quoted with \t \r \n \f and \xHH escapes; quotes inside are not escaped.
const decode = (s) => s.slice(1, -1).replace(/\\(?:([trnf])|x([0-9a-fA-F]{2}))/g, (_, c, h) =>
  h ? String.fromCharCode(parseInt(h, 16)) : { t: "\t", r: "\r", n: "\n", f: "\f" }[c]);
const trimValue = (v) => v.replace(/[ \t]+$/, "");

// What the binding should report, from the log.
function expectedEvents(c, isRequest) {
  const events = [];
  let url = "", status = "", fields = [], field = null, value = null, inHeaders = true, body = "";
  const flushBody = () => { if (body) events.push("body " + JSON.stringify(body)); body = ""; };
  const pair = () => { if (field !== null) fields.push(field, trimValue(value ?? "")); field = value = null; };
  for (const line of c.log.split("\n")) {
    const m = /^off=(\S+) (.*)$/.exec(line);
    if (!m) continue;
    const [, off, what] = m;
    let s;
    if (what === "message begin") {
      events.push("begin");
      url = status = ""; fields = []; field = value = null; inHeaders = true;
    } else if ((s = /^len=\d+ span\[(\w+)\]=(".*"|cr|lf)$/.exec(what))) {
      const piece = s[2] === "cr" ? "\r" : s[2] === "lf" ? "\n" : decode(s[2]);
      if (s[1] === "url") url += piece;
      else if (s[1] === "status") status += piece;
      else if (s[1] === "header_field") { if (value !== null) pair(); field = (field ?? "") + piece; }
      else if (s[1] === "header_value") value = (value ?? "") + piece;
      else if (s[1] === "body") body += piece;
    } else if ((s = /^headers complete (?:method=(\d+)|status=(\d+)) v=(\d+)\/(\d+)/.exec(what))) {
      pair();
      events.push(`headers ${s[3]}.${s[4]} ${isRequest ? "method=" + s[1] + " url=" + JSON.stringify(url) : "status=" + s[2] + " " + JSON.stringify(status)} ${JSON.stringify(fields)}`);
      fields = []; inHeaders = false;
    } else if (what === "message complete") {
      flushBody();
      pair();
      if (fields.length) events.push("trailers " + JSON.stringify(fields));
      fields = [];
      events.push("complete");
    } else if ((s = /^error code=(\d+) reason="(.*)"$/.exec(what))) {
      flushBody();
      if (s[1] === "22") events.push("upgrade at " + off);
      else events.push(`error ${errorNames[s[1]]} ${JSON.stringify(s[2])} at ${off}`);
    } else if ((s = /^finish=(\d)$/.exec(what))) {
      flushBody();
      if (s[1] === "1") { pair(); if (fields.length) events.push("trailers " + JSON.stringify(fields)); events.push("complete"); }
      if (s[1] === "2") events.push(`finish HPE_INVALID_EOF_STATE "Invalid EOF state"`);
    }
  }
  flushBody();
  void inHeaders;
  return events;
}

// What the binding reports for the input fed in `pieces`.
function bindingEvents(c, isRequest, lenient, pieces) {
  const events = [];
  const parser = new HTTPParser();
  let body = "", flushed = [], flushedUrl = "", upgrading = false;
  const flushBody = () => { if (body) events.push("body " + JSON.stringify(body)); body = ""; };
  parser[HTTPParser.kOnMessageBegin] = () => { flushBody(); events.push("begin"); };
  parser[HTTPParser.kOnHeaders] = (headers, url) => { flushed.push(...headers); flushedUrl += url; };
  parser[HTTPParser.kOnHeadersComplete] = (major, minor, headers, method, url, statusCode, statusMessage, upgrade) => {
    const all = headers ? headers : flushed;
    const u = url !== undefined ? url : flushedUrl;
    events.push(`headers ${major}.${minor} ${isRequest ? "method=" + method + " url=" + JSON.stringify(u) : "status=" + statusCode + " " + JSON.stringify(statusMessage)} ${JSON.stringify(all)}`);
    flushed = []; flushedUrl = ""; upgrading = upgrade;
    return c.meta.skipBody ? 1 : 0;
  };
  parser[HTTPParser.kOnBody] = (chunk) => { body += chunk.toString("latin1"); };
  parser[HTTPParser.kOnMessageComplete] = () => {
    flushBody();
    if (flushed.length) events.push("trailers " + JSON.stringify(flushed));
    flushed = [];
    events.push("complete");
  };
  parser.initialize(isRequest ? HTTPParser.REQUEST : HTTPParser.RESPONSE, {}, 0, lenient);
  let offset = 0;
  for (const piece of pieces) {
    const r = parser.execute(piece);
    if (r instanceof Error) {
      flushBody();
      events.push(`error ${r.code} ${JSON.stringify(r.reason)} at ${offset + r.bytesParsed}`);
      return events;
    }
    if (r !== piece.length || (upgrading && events[events.length - 1] === "complete")) {
      flushBody();
      events.push("upgrade at " + (offset + r));
      return events;
    }
    offset += piece.length;
  }
  if (c.meta.type.endsWith("-finish")) {
    const r = parser.finish();
    flushBody();
    if (r instanceof Error) events.push(`finish ${r.code} ${JSON.stringify(r.reason)}`);
  }
  flushBody();
  return events;
}

function main() {
  const args = process.argv.slice(2);
  const dir = args.find((a) => !a.startsWith("--"));
  const split = args.includes("--split");
  const verbose = args.includes("--verbose");
  const files = ["request", "response"].flatMap((kind) =>
    fs.readdirSync(path.join(dir, kind)).filter((f) => f.endsWith(".md")).sort().map((f) => path.join(dir, kind, f)));
  let passed = 0, failed = 0, splitFailed = 0, skipped = 0;
  for (const file of files) {
    for (const c of parseCases(file)) {
      const type = c.meta.type || (c.file.startsWith("request") ? "request" : "response");
      c.meta.type = type;
      const isRequest = type.startsWith("request");
      const lenientName = /-lenient-(.*)$/.exec(type);
      const lenient = lenientName ? lenientFlags[lenientName[1]] : 0;
      // A lenient mode the binding has no flag for.
      if (lenientName && lenient === undefined) { skipped++; continue; }
      const want = expectedEvents(c, isRequest);
      const got = bindingEvents(c, isRequest, lenient, [c.input]);
      const same = JSON.stringify(want) === JSON.stringify(got);
      if (same) passed++;
      else {
        failed++;
        console.log(`FAIL ${c.file}: ${c.title}`);
        if (verbose) console.log("  input " + JSON.stringify(c.input.toString("latin1")) + "\n  want " + want.join("\n       ") + "\n  got  " + got.join("\n       "));
      }
      if (split && same) {
        const cuts = [];
        for (let i = 1; i < c.input.length; i++) cuts.push([c.input.subarray(0, i), c.input.subarray(i)]);
        cuts.push([...c.input].map((b) => Buffer.from([b])));
        for (const pieces of cuts) {
          const again = bindingEvents(c, isRequest, lenient, pieces);
          if (JSON.stringify(again) !== JSON.stringify(want)) {
            splitFailed++;
            console.log(`SPLIT FAIL ${c.file}: ${c.title} at ${pieces.length === 2 ? pieces[0].length : "every byte"}`);
            if (verbose) console.log("  want " + want.join("\n       ") + "\n  got  " + again.join("\n       "));
            break;
          }
        }
      }
    }
  }
  console.log(`${passed} of ${passed + failed} cases pass (${skipped} without a lenient flag here skipped)` + (split ? `, ${splitFailed} differ when split` : ""));
  process.exitCode = failed || splitFailed ? 1 : 0;
}

main();
