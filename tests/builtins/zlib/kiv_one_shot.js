// Kiv.deflateSync, gzipSync, inflateSync and gunzipSync through zlib and libdeflate, and the zstd
// promises: results, option checks and the errors of bad input.
const text = Buffer.from("hello world ".repeat(1000));
const show = (e) => [e.name, e.code, e.message].join(" | ");
const t = (label, f) => { try { const r = f(); console.log(label, r instanceof Uint8Array, Buffer.isBuffer(r), r.length); } catch (e) { console.log(label, "throws", show(e)); } };
t("deflate", () => Kiv.deflateSync(text));
t("round", () => Kiv.inflateSync(Kiv.deflateSync(text)));
console.log(Buffer.from(Kiv.inflateSync(Kiv.deflateSync(text))).equals(text), Buffer.from(Kiv.gunzipSync(Kiv.gzipSync(text))).equals(text), [...Kiv.gzipSync(text).subarray(0, 3)]);
console.log(Buffer.from(Kiv.gunzipSync(Kiv.gzipSync(text, { library: "libdeflate" }), { library: "libdeflate" })).equals(text), Buffer.from(Kiv.inflateSync(Kiv.deflateSync(text, { library: "libdeflate", level: 12 }), { library: "libdeflate" })).equals(text));
t("LIBDEFLATE", () => Kiv.deflateSync(text, { library: "LIBDEFLATE" }));
t("library 1", () => Kiv.deflateSync(text, { library: 1 }));
t("library ''", () => Kiv.deflateSync(text, { library: "" }));
t("level 13 libdeflate", () => Kiv.deflateSync(text, { level: 13, library: "libdeflate" }));
t("level 10 zlib", () => Kiv.deflateSync(text, { level: 10 }));
t("options 5", () => Kiv.gzipSync(text, 5));
t("options undefined", () => Kiv.gzipSync(text, undefined));
t("data 5", () => Kiv.gzipSync(5));
t("string", () => Kiv.gzipSync("abc"));
t("zlib-wrapped inflate", () => Kiv.inflateSync(require("zlib").deflateSync(text)));
t("zlib-wrapped windowBits 15", () => Kiv.inflateSync(require("zlib").deflateSync(text), { windowBits: 15 }));
t("bad libdeflate", () => Kiv.inflateSync(Buffer.from("garbage"), { library: "libdeflate" }));
t("truncated", () => Kiv.gunzipSync(Kiv.gzipSync(text).subarray(0, 20)));
t("zstd level 0", () => Kiv.zstdCompress(text, { level: 0 }));
(async () => {
  const z = await Kiv.zstdCompress(text);
  console.log("zstd", Buffer.isBuffer(z), Buffer.from(await Kiv.zstdDecompress(z)).equals(text), Buffer.from(require("zlib").zstdDecompressSync(z)).equals(text));
  await Kiv.zstdDecompress(Buffer.from("not zstd")).catch((e) => console.log("zstd bad", show(e)));
  console.log("zstd empty", (await Kiv.zstdDecompress(await Kiv.zstdCompress("", { level: 22 }))).length);
  // Frames one after another are all read, with or without a stated size; a cut second frame fails.
  const sized = Buffer.concat([await Kiv.zstdCompress("abc"), await Kiv.zstdCompress("def")]);
  const long = Buffer.concat([require("zlib").zstdCompressSync("abc"), require("zlib").zstdCompressSync(text)]);
  console.log("zstd frames", Buffer.from(await Kiv.zstdDecompress(sized)).toString(), (await Kiv.zstdDecompress(long)).length);
  await Kiv.zstdDecompress(sized.subarray(0, sized.length - 3)).catch((e) => console.log("zstd cut", show(e)));
})();
