// FileSink over files: what write, flush and end answer, truncation, the argument and target
// errors, receivers, start() on a bare sink.
const fs = require("fs");
const dir = fs.mkdtempSync(require("os").tmpdir() + "/kiv-sink-");
const show = (f) => { try { const r = f(); return r instanceof Promise ? "promise" : String(r); } catch (e) { return `${e.name} ${e.code ?? ""}: ${e.message.replace(dir, "D")}`; } };

const path = dir + "/out.txt";
fs.writeFileSync(path, "an older, longer content");
const w = Kiv.file(path).writer();
console.log(show(() => w.write("hello ")), show(() => w.write(new Uint8Array([119, 111]))), show(() => w.write(Buffer.from("rld"))), show(() => w.flush()));
console.log(show(() => w.write("")), show(() => w.write(new ArrayBuffer(0))), show(() => w.write("é")));
console.log(show(() => w.end()), show(() => w.end()), show(() => w.write("late")), JSON.stringify(fs.readFileSync(path, "utf8")));

// The options' own path is ignored: the Blob's file is written.
const v = Kiv.file(dir + "/v.txt").writer({ highWaterMark: 4, path: dir + "/elsewhere" });
v.write("v"); v.end();
console.log(fs.readFileSync(dir + "/v.txt", "utf8"), fs.existsSync(dir + "/elsewhere"));

console.log(show(() => w.write()), "|", show(() => w.write(null)), "|", show(() => w.write({})));
console.log(show(() => new Blob(["x"]).writer()), "|", show(() => Kiv.file(path).writer("fast")));
console.log(show(() => Kiv.file(dir).writer()), "|", show(() => Kiv.file(dir + "/none/x").writer()));

const FileSink = w.constructor;
console.log(FileSink.name, FileSink.sinkId, Object.prototype.toString.call(w), show(() => FileSink()));
const bare = new FileSink();
console.log(bare._getFd(), show(() => bare.write("x")), show(() => bare.start({ fd: 1.5 })), show(() => bare.start({ path: 7 })));
bare.start({ path: dir + "/bare.txt" });
console.log(bare._getFd() > 2, bare.write("bare"), bare.end(), fs.readFileSync(dir + "/bare.txt", "utf8"));
console.log(show(() => bare.close()), show(() => bare.close()), "|", show(() => bare.write("a")));
console.log(show(() => FileSink.prototype.write.call({}, "a")), "|", show(() => FileSink.prototype.close.call({})));
fs.rmSync(dir, { recursive: true });
