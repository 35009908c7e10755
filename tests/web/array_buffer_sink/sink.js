// Kiv.ArrayBufferSink: collecting, stream mode, the write argument rules, closing, receivers.
const show = (f) => { try { const r = f(); return r instanceof ArrayBuffer ? `AB[${[...new Uint8Array(r)]}]` : r instanceof Uint8Array ? `U8[${[...r]}]` : String(r); } catch (e) { return `${e.name} ${e.code ?? ""}: ${e.message}`; } };
const s = new Kiv.ArrayBufferSink();
console.log(show(() => s.start()), show(() => s.write("ab")), show(() => s.write(new Uint8Array([1]))), show(() => s.write("é")), show(() => s.end()), show(() => s.end()));
const t = new Kiv.ArrayBufferSink();
t.start({ stream: true, asUint8Array: true });
console.log(show(() => t.write("x")), show(() => t.flush()), show(() => t.flush()), show(() => t.write(new ArrayBuffer(2))), show(() => t.end()));
const u = new Kiv.ArrayBufferSink(); u.start({ highWaterMark: 1024 });
console.log(show(() => u.flush()), show(() => u.write(new Uint8Array(0))), show(() => u.write("")));
console.log(show(() => u.write()), "|", show(() => u.write(null)), "|", show(() => u.write({})));
console.log(show(() => u.close()), show(() => u.close()), "|", show(() => u.write("a")));
console.log(show(() => Kiv.ArrayBufferSink.prototype.write.call({}, "a")), "|", show(() => Kiv.ArrayBufferSink.prototype.close.call({})), "|", show(() => Kiv.ArrayBufferSink()));
console.log(Kiv.ArrayBufferSink.sinkId, Object.prototype.toString.call(s), s._getFd(), typeof s.ref);
