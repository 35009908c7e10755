// iconv-lite and protobufjs: legacy text encodings through Buffers and streams, and protocol buffers
// from a .proto text (reflection, code generated with new Function, 64-bit integers, JSON forms).
import iconv from "iconv-lite";
import protobuf from "protobufjs";
import { Readable } from "node:stream";

const text = "Grüße, 東京! Ωμέγα — «ok» €5";
for (const encoding of ["utf8", "utf16le", "utf16be", "win1252", "latin1", "shift_jis", "gbk", "big5", "euc-kr", "koi8-r", "cp866", "iso-8859-7", "utf-7", "cesu8"]) {
  if (!iconv.encodingExists(encoding)) {
    console.log(encoding, "missing");
    continue;
  }
  const bytes = iconv.encode(text, encoding);
  console.log(`iconv ${encoding}:`, bytes.length, bytes.toString("hex").slice(0, 48), JSON.stringify(iconv.decode(bytes, encoding)));
}
console.log("iconv bom:", iconv.encode("a", "utf16", { addBOM: true }).toString("hex"), JSON.stringify(iconv.decode(Buffer.from("\ufeffhi"), "utf8", { stripBOM: false })), JSON.stringify(iconv.decode(Buffer.from([0xff, 0xfe, 0x68, 0x00]), "utf16")));
console.log("iconv invalid:", JSON.stringify(iconv.decode(Buffer.from([0x81, 0xff, 0x41]), "shift_jis")), JSON.stringify(iconv.decode(Buffer.from([0xc3, 0x28, 0xe2, 0x82]), "utf8")));
const decoded: string[] = [];
const source = iconv.encode("первая строка\nвторая", "win1251");
await new Promise((resolve) => {
  Readable.from([source.subarray(0, 5), source.subarray(5, 6), source.subarray(6)]).pipe(iconv.decodeStream("win1251")).on("data", (s: string) => decoded.push(s)).on("end", resolve);
});
console.log("iconv stream:", JSON.stringify(decoded.join("")));
const encoder = iconv.getEncoder("utf16le");
console.log("iconv encoder:", encoder.write("ab").toString("hex"), String(encoder.end() ?? "").length);

const root = protobuf.parse(`
syntax = "proto3";
package shop;
enum Status { UNKNOWN = 0; ACTIVE = 1; GONE = 2; }
message Item { string sku = 1; uint32 qty = 2; double price = 3; }
message Order {
  int64 id = 1;
  string customer = 2;
  repeated Item items = 3;
  Status status = 4;
  map<string, string> labels = 5;
  oneof payment { string card = 6; bool cash = 7; }
  bytes blob = 8;
  sint32 delta = 9;
  fixed64 stamp = 10;
  repeated int32 packed = 11;
}
`, { keepCase: true }).root;
const Order = root.lookupType("shop.Order");
const payload = { id: "9007199254740993", customer: "Zoë", items: [{ sku: "A-1", qty: 2, price: 9.99 }, { sku: "B-2", qty: 1, price: 0.1 }], status: 1, labels: { b: "2", a: "1" }, card: "4111", blob: Buffer.from([0, 1, 254, 255]), delta: -5, stamp: "18446744073709551615", packed: [1, -1, 300] };
console.log("protobuf verify:", Order.verify(payload), Order.verify({ id: {}, items: "x" }));
const message = Order.fromObject(payload);
const encoded = Order.encode(message).finish();
console.log("protobuf bytes:", encoded.length, Buffer.from(encoded).toString("hex"));
const back = Order.decode(encoded);
console.log("protobuf object:", JSON.stringify(Order.toObject(back, { longs: String, enums: String, bytes: String, defaults: true, oneofs: true })));
console.log("protobuf json:", JSON.stringify(back.toJSON()));
const delimited = Order.encodeDelimited(message).finish();
console.log("protobuf delimited:", delimited.length - encoded.length, Order.decodeDelimited(delimited).customer);
try {
  Order.decode(encoded.subarray(0, 10));
} catch (e) {
  console.log("protobuf truncated:", (e as Error).name, (e as Error).message);
}
const Status = root.lookupEnum("shop.Status");
console.log("protobuf reflect:", JSON.stringify(Status.values), Order.fieldsArray.map((f) => `${f.name}:${f.type}${f.repeated ? "[]" : ""}`).join(" "), Order.oneofsArray[0].name);
const writer = protobuf.Writer.create();
writer.uint32(150).sint64(-2).string("x").fixed32(7);
const reader = protobuf.Reader.create(writer.finish());
console.log("protobuf wire:", reader.uint32(), reader.sint64().toString(), reader.string(), reader.fixed32());
console.log("protobuf json schema:", JSON.stringify(root.toJSON()).length > 300, JSON.stringify(Object.keys((root.toJSON() as any).nested.shop.nested)));
