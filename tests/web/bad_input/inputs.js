// Bad input to the text codecs, Blob, the bodies and the Web streams, one table per kind: each row
// prints what it gave (a result, or the error's name), so that nothing is thrown past a row and
// every row shows. The expected output (inputs.out) is node 20's, but for the Blob.slice rows
// marked below, where node aborts and the lines are the standard's.
const hex = (s) => Array.from(s, (c) => c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")).join(" ");
const bytesHex = (u8) => Array.from(u8, (b) => b.toString(16).padStart(2, "0")).join(" ");
const bytes = (t) => new Uint8Array(t.split(" ").filter(Boolean).map((b) => parseInt(b, 16)));
const failure = (e) => (e instanceof Error || e instanceof DOMException ? e.name : `value ${String(e)}`);
const attempt = (f) => { try { return f(); } catch (e) { return failure(e); } };
const settle = (p) => p.then((v) => ["fulfilled", v], (e) => ["rejected", e]);
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
// JSON, with the characters outside printable ASCII escaped, and undefined by name.
const json = (v) => JSON.stringify(v).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
const show = (v) => (typeof v === "string" ? v : v === undefined ? "undefined" : json(v));
const out = (name, ...parts) => console.log(`${name}: ${parts.map(show).join(" ")}`);

async function main() {
  // Invalid UTF-8, whole and streamed ("|" cuts the chunks), without and with fatal.
  const utf8 = [
    ["overlong", "C0 80 41"],
    ["overlong three", "E0 80 80"],
    ["surrogate", "ED A0 80 41"],
    ["past U+10FFFF", "F4 90 80 80"],
    ["lone continuation", "80 BF"],
    ["FF FE bytes", "FF FE 41"],
    ["cut at end", "61 E2 82"],
    ["cut then ASCII", "E2 82 41"],
    ["cut four", "F0 9F 98"],
    ["cut across chunks then end", "61 E2|82"],
    ["valid across chunks", "F0|9F 98|80"],
    ["bad lead across chunks", "E2|41"],
  ];
  for (const [name, text] of utf8) {
    const chunks = text.split("|");
    for (const fatal of [false, true]) {
      const decoder = new TextDecoder("utf-8", { fatal });
      const got = attempt(() => hex(chunks.map((c, i) => decoder.decode(bytes(c), { stream: i < chunks.length - 1 })).join("")));
      out(`utf-8 ${name}${fatal ? " fatal" : ""}`, got);
    }
  }
  // A fatal decoder that threw at the end of a whole decode starts afresh on the next call.
  {
    const decoder = new TextDecoder("utf-8", { fatal: true });
    out("utf-8 fatal then good", attempt(() => decoder.decode(bytes("E2 82"))), hex(decoder.decode(bytes("41"))));
  }

  // Byte-order marks: stripped once at the start of a stream (also when cut across chunks), kept
  // with ignoreBOM, a mark of the other order kept as a character, and a new stream strips again.
  const boms = [
    ["utf-8", "EF BB BF 41"],
    ["utf-8", "EF BB BF 41", true],
    ["utf-8", "EF BB BF EF BB BF 41"],
    ["utf-8", "EF|BB|BF 41"],
    ["utf-8", "EF BB|BF|41", true],
    ["utf-8", "EF BB 41"],
    ["utf-8", "41 EF BB BF"],
    ["utf-16le", "FF FE 41 00"],
    ["utf-16le", "FF FE 41 00", true],
    ["utf-16le", "FF|FE 41|00"],
    ["utf-16le", "FE FF 41 00"],
    ["utf-16le", "FF FE FF FE"],
    ["utf-16be", "FE FF 00 41"],
    ["utf-16be", "FE FF 00 41", true],
    ["utf-16be", "FE|FF|00|41"],
    ["utf-16be", "FF FE 00 41"],
    ["utf-16le", "EF BB BF 00"],
    ["utf-16be", "FE FF 00"],
  ];
  for (const [label, text, ignoreBOM = false] of boms) {
    const chunks = text.split("|");
    const decoder = new TextDecoder(label, { ignoreBOM });
    const run = () => hex(chunks.map((c, i) => decoder.decode(bytes(c), { stream: i < chunks.length - 1 })).join(""));
    out(`bom ${label} [${text}]${ignoreBOM ? " ignoreBOM" : ""}`, run(), "again", run());
  }
  // TextDecoderStream: the mark cut across chunks, and a sequence cut across chunks and at the end.
  async function decodeStream(label, options, chunks) {
    const stream = new TextDecoderStream(label, options);
    const writer = stream.writable.getWriter();
    for (const c of chunks) writer.write(bytes(c)).catch(() => {});
    writer.close().catch(() => {});
    let text = "";
    const reader = stream.readable.getReader();
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        text += value;
      }
    } catch (e) {
      return `${hex(text)} then ${failure(e)}`;
    }
    return hex(text);
  }
  const decoderStreams = [
    ["utf-8", {}, ["EF", "BB", "BF 41 E2", "82 AC"]],
    ["utf-8", { ignoreBOM: true }, ["EF BB", "BF 41"]],
    ["utf-8", {}, ["41 E2 82"]],
    ["utf-8", { fatal: true }, ["41", "E2 82"]],
    ["utf-8", { fatal: true }, ["41", "FF", "42"]],
    ["utf-16le", {}, ["FF", "FE 41", "00 3D", "D8 00 DE"]],
    ["utf-16be", {}, ["FE FF 00", "41 D8"]],
  ];
  for (const [label, options, chunks] of decoderStreams)
    out(`decoder stream ${label} ${JSON.stringify(options)} [${chunks.join("|")}]`, await decodeStream(label, options, chunks));

  // Lone surrogates: U+FFFD in encode and encodeInto; encodeInto writes whole characters only.
  const encoder = new TextEncoder();
  const lone = ["\ud800", "\udc00", "a\ud800b", "\udc00\ud800", "\ud83d\ude00\ud83d", "x\udbff", "\udfff\ud83d\ude00"];
  for (const text of lone) {
    out(`encode ${JSON.stringify(text)}`, bytesHex(encoder.encode(text)), "round trip", hex(new TextDecoder().decode(encoder.encode(text))));
  }
  const into = [["\ud800", 2], ["\ud800", 3], ["\ud83d\ude00", 3], ["\ud83d\ude00", 4], ["a\udc00", 3], ["a\udc00", 4], ["\ud83d", 8], ["ab\ud83d\ude00", 5]];
  for (const [text, room] of into) {
    const dest = new Uint8Array(room + 1).fill(0xaa);
    const r = encoder.encodeInto(text, dest.subarray(0, room));
    out(`encodeInto ${JSON.stringify(text)} room ${room}`, r.read, r.written, bytesHex(dest));
  }
  // TextEncoderStream joins a pair cut across chunks; a lead left at the end becomes U+FFFD.
  async function encodeStream(chunks) {
    const stream = new TextEncoderStream();
    const writer = stream.writable.getWriter();
    for (const c of chunks) writer.write(c).catch(() => {});
    writer.close().catch(() => {});
    const parts = [];
    for await (const c of stream.readable) parts.push(bytesHex(c));
    return parts.join(" | ");
  }
  for (const chunks of [["\ud83d", "\ude00"], ["a\ud83d", "b"], ["\ude00", "\ud83d"], ["x", "\ud83d"], ["\ud83d", "", "\ude00"]])
    out(`encoder stream ${JSON.stringify(chunks)}`, await encodeStream(chunks));

  // Blob.slice: negative offsets count from the end, offsets past either end clamp, an end before
  // the start gives an empty blob; the type is lowercased, and one with a character outside
  // U+0020-U+007E becomes "". A slice of a slice and a slice across parts read their own bytes.
  const blob = new Blob(["abc", new Uint8Array([100, 101, 102]), "ghij"], { type: "text/plain" });
  const slices = [
    [], [-3], [-3, -1], [2, -2], [-100], [100], [5, 2], [0, 100], [-100, 3], [undefined, 3], [2, undefined],
    [-Infinity, Infinity], [Infinity], ["2", "4"], [2, 8, "TEXT/Plain;Charset=UTF-8"],
    [0, 3, "caf\u00e9"], [0, 3, "a\u0019b"], [0, 3, "\u007f"], [0, 3, ""], [0, 2 ** 53], [-(2 ** 53)],
    // Offsets that are not integers round to the nearest, halves to even, and NaN is 0 (the
    // standard's [Clamp]); node 20 aborts on these rows (an assertion in its native slice), so their
    // lines are the standard's.
    [NaN, 4], [1.9, 3.9], [-1.9], [2.5, 4.5], [0.5, 9.5], [-2.5, -0.5],
  ];
  for (const args of slices) {
    const s = blob.slice(...args);
    out(`slice ${args.map((a) => (typeof a === "string" ? json(a) : String(a))).join(", ")}`, await s.text(), s.size, json(s.type));
  }
  {
    const inner = blob.slice(2, 9).slice(-4, -1);
    out("slice of slice", await inner.text(), inner.size, json(inner.type));
    const empty = blob.slice(4, 4);
    out("empty slice", JSON.stringify(await empty.text()), empty.size, (await empty.arrayBuffer()).byteLength);
    out("type option", ...["Text/HTML", "text/\u00e9", "a\tb", " x ", undefined].map((type) => json(new Blob([], { type }).type)));
  }

  // A ReadableStream errored while reads wait: the waiting reads and closed reject with the error,
  // the chunks read before are kept, the queued ones are dropped, and later reads reject too.
  {
    let controller;
    const reason = new Error("boom");
    const stream = new ReadableStream({ start(c) { controller = c; } });
    const reader = stream.getReader();
    controller.enqueue("one");
    const first = await reader.read();
    const pending = [settle(reader.read()), settle(reader.read())];
    const closed = settle(reader.closed);
    controller.error(reason);
    const results = await Promise.all(pending);
    const later = await settle(reader.read());
    const closedResult = await closed;
    out("errored mid-read", first, results.map(([how, v]) => `${how} ${v === reason}`), "later", later[0], later[1] === reason,
      "closed", closedResult[0], closedResult[1] === reason, "desiredSize", controller.desiredSize);
    out("errored mid-read enqueue after", attempt(() => controller.enqueue("x")), attempt(() => controller.close()));
    reader.releaseLock();
    const second = stream.getReader();
    const again = await settle(second.read());
    second.releaseLock();
    out("errored stream new reader", again[0], again[1] === reason, await settle(stream.cancel("late")).then(([how, v]) => `${how} ${v === reason}`));
  }
  {
    // Chunks queued but not read when the error comes are dropped.
    const stream = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); c.error(new TypeError("gone")); } });
    out("errored with a queue", await settle(stream.getReader().read()).then(([how, v]) => `${how} ${failure(v)}`));
  }
  {
    // A source whose pull throws after a first chunk: the first chunk is read, then the error.
    let pulls = 0;
    const stream = new ReadableStream({ pull(c) { if (++pulls === 1) c.enqueue("a"); else throw new RangeError("pull"); } });
    const reader = stream.getReader();
    const seen = [];
    for (let i = 0; i < 3; i++) seen.push(await settle(reader.read()).then(([how, v]) => (how === "fulfilled" ? v : failure(v))));
    out("pull throws after a chunk", seen, "pulls", pulls);
  }
  // Cancelled while reads wait: they fulfil done, closed fulfils, the source's cancel gets the
  // reason, its result is the cancel's; a queued chunk is dropped.
  for (const how of ["reader", "stream after release", "source cancel throws"]) {
    const log = [];
    let controller;
    const stream = new ReadableStream({
      start(c) { controller = c; },
      cancel(reason) { log.push(`cancel(${reason})`); if (how === "source cancel throws") throw new SyntaxError("no"); },
    });
    const reader = stream.getReader();
    controller.enqueue("kept");
    const first = await reader.read();
    const pending = [reader.read(), reader.read()].map(settle);
    const closed = settle(reader.closed);
    let cancelled;
    if (how === "stream after release") {
      reader.releaseLock();
      cancelled = settle(stream.cancel("why"));
    } else cancelled = settle(reader.cancel("why"));
    const results = (await Promise.all(pending)).map(([k, v]) => (k === "fulfilled" ? JSON.stringify(v) : `${k} ${failure(v)}`));
    const c = await cancelled;
    const cl = await closed;
    out(`cancelled mid-read (${how})`, first, results, "cancel", c[0], c[0] === "rejected" ? failure(c[1]) : c[1], "closed", cl[0],
      cl[0] === "rejected" ? failure(cl[1]) : cl[1], log, attempt(() => controller.enqueue("late")));
  }
  {
    let controller;
    const stream = new ReadableStream({ start(c) { controller = c; c.enqueue("a"); c.enqueue("b"); } });
    await stream.cancel();
    out("cancelled with a queue", await stream.getReader().read(), attempt(() => controller.enqueue("c")));
  }
  // A byte stream errored and cancelled while a BYOB read waits: the view's buffer comes back
  // (zero bytes) on cancel, and an error rejects it.
  {
    let controller;
    const stream = new ReadableStream({ type: "bytes", start(c) { controller = c; } });
    const reader = stream.getReader({ mode: "byob" });
    const pending = settle(reader.read(new Uint8Array(4)));
    await tick();
    await reader.cancel("stop");
    const [how, v] = await pending;
    out("byob read cancelled", how, v);
    const errored = new ReadableStream({ type: "bytes", start(c) { controller = c; } });
    const r2 = errored.getReader({ mode: "byob" });
    const view = new Uint8Array(4);
    const p2 = settle(r2.read(view));
    await tick();
    controller.error(new TypeError("bytes"));
    const [h2, v2] = await p2;
    out("byob read errored", h2, failure(v2), "view detached", view.byteLength === 0);
  }

  // A locked stream read twice: a second reader is refused until the lock is released; releasing
  // the lock rejects the reads that wait; a locked body cannot be read as a whole.
  {
    const stream = new ReadableStream({ start(c) { c.enqueue("x"); } });
    const reader = stream.getReader();
    out("getReader twice", attempt(() => stream.getReader()), attempt(() => stream.getReader({ mode: "byob" })), stream.locked);
    out("locked stream cancel", await settle(stream.cancel()).then(([h, v]) => `${h} ${failure(v)}`),
      await settle(stream.pipeTo(new WritableStream())).then(([h, v]) => `${h} ${failure(v)}`), attempt(() => stream.tee()));
    out("locked read", await reader.read());
    const waiting = settle(reader.read());
    reader.releaseLock();
    const [h, v] = await waiting;
    const closed = await settle(reader.closed);
    out("released while waiting", h, failure(v), "closed", closed[0], failure(closed[1]), stream.locked, attempt(() => typeof stream.getReader()));
    out("released reader read", await settle(reader.read()).then(([h, v]) => `${h} ${failure(v)}`), attempt(() => reader.releaseLock() ?? "released again"));
  }
  for (const [owner, kind] of ["Response", "Request"].flatMap((o) => ["string", "stream", "blob"].map((k) => [o, k]))) {
    const content = () => (kind === "string" ? "body text" : kind === "blob" ? new Blob(["body text"])
      : new ReadableStream({ start(c) { c.enqueue(new TextEncoder().encode("body text")); c.close(); } }));
    const make = () => (owner === "Response" ? new Response(content()) : new Request("http://a.test/", { method: "POST", body: content(), duplex: "half" }));
    const locked = make();
    const reader = locked.body.getReader();
    const text = await settle(locked.text());
    out(`locked body text (${owner} ${kind})`, text[0], failure(text[1]), locked.bodyUsed, await reader.read().then((r) => new TextDecoder().decode(r.value)));
    const twice = make();
    const first = await twice.text();
    const second = await settle(twice.text());
    out(`body read twice (${owner} ${kind})`, first, second[0], failure(second[1]), twice.bodyUsed, attempt(() => twice.clone()));
    const partly = make();
    const r = partly.body.getReader();
    await r.read();
    r.releaseLock();
    const after = await settle(partly.arrayBuffer());
    out(`body disturbed (${owner} ${kind})`, after[0], failure(after[1]), partly.bodyUsed);
  }

  // A WritableStream aborted while a write is in the sink: abort waits for that write, the sink's
  // abort gets the reason, the queued writes and closed reject with it, the writes done are kept.
  for (const ending of ["write fulfils", "write rejects", "sink abort throws"]) {
    const log = [];
    let finish;
    const reason = new Error("aborted");
    const stream = new WritableStream({
      write(chunk) {
        log.push(`write ${chunk}`);
        if (chunk === 1) return undefined;
        return new Promise((resolve, reject) => { finish = ending === "write rejects" ? () => reject(new TypeError("sink")) : resolve; });
      },
      close() { log.push("close"); },
      abort(r) { log.push(`abort ${r === reason}`); if (ending === "sink abort throws") throw new RangeError("abort"); },
    });
    const writer = stream.getWriter();
    const writes = [writer.write(1), writer.write(2), writer.write(3)].map(settle);
    await tick();
    const closed = settle(writer.closed);
    const ready = settle(writer.ready);
    const abort = settle(writer.abort(reason));
    await tick();
    log.push("finish");
    finish();
    const name = ([h, v]) => `${h} ${v === reason ? "reason" : v === undefined ? "undefined" : failure(v)}`;
    out(`aborted mid-write (${ending})`, (await Promise.all(writes)).map(name), "abort", name(await abort), "closed", name(await closed),
      "ready", name(await ready), log, name(await settle(writer.write(4))), name(await settle(writer.close())));
  }
  {
    // Abort twice, and abort after close.
    const stream = new WritableStream();
    const writer = stream.getWriter();
    const a = settle(writer.abort("one"));
    const b = settle(writer.abort("two"));
    out("abort twice", (await a)[0], (await b)[0], failure((await settle(writer.closed))[1]));
    const closedFirst = new WritableStream().getWriter();
    await closedFirst.close();
    out("abort after close", (await settle(closedFirst.abort("late")))[0], (await settle(closedFirst.closed))[0]);
    const locked = new WritableStream();
    locked.getWriter();
    out("locked writable", attempt(() => locked.getWriter()), (await settle(locked.abort())).map(failure)[1], (await settle(locked.close())).map(failure)[1]);
  }

  // pipeTo into a destination that is already errored, or errors mid-pipe: the pipe rejects with
  // the destination's error and cancels the source with it, unless preventCancel; the chunks
  // written before stay written.
  for (const when of ["before", "mid-pipe"]) {
    for (const preventCancel of [false, true]) {
      const log = [];
      const reason = new Error("dest broke");
      let sent = 0;
      const source = new ReadableStream({
        pull(c) { if (sent < 5) c.enqueue(++sent); },
        cancel(r) { log.push(`source cancel ${r === reason}`); },
      }, { highWaterMark: 0 });
      let destController;
      const dest = new WritableStream({
        start(c) { destController = c; if (when === "before") c.error(reason); },
        write(chunk) { log.push(`wrote ${chunk}`); if (chunk === 2) throw reason; },
      });
      if (when === "before") await tick();
      const piped = await settle(source.pipeTo(dest, { preventCancel }));
      out(`pipeTo dest errored ${when}${preventCancel ? " preventCancel" : ""}`, piped[0], piped[1] === reason, log,
        "source locked", source.locked, "dest locked", dest.locked);
      if (preventCancel) {
        const rest = [];
        for await (const c of source) { rest.push(c); if (rest.length === 2) break; }
        out("  the source goes on", rest);
      }
    }
  }
  {
    // A destination closed before the pipe: the source is cancelled with a TypeError.
    const log = [];
    const source = new ReadableStream({ cancel(r) { log.push(`cancel ${failure(r)}`); } });
    const dest = new WritableStream();
    const w = dest.getWriter();
    await w.close();
    w.releaseLock();
    const piped = await settle(source.pipeTo(dest));
    out("pipeTo closed dest", piped[0], failure(piped[1]), log);
    const bad = await Promise.all([settle(source.pipeTo({})), settle(new ReadableStream().pipeTo(new WritableStream(), { signal: "nope" })),
      settle(ReadableStream.prototype.pipeTo.call({}, new WritableStream()))]);
    out("pipeTo bad arguments", bad.map(([h, v]) => `${h} ${failure(v)}`));
  }
  console.log("done");
}
main().catch((e) => { console.log("stopped", e); });
