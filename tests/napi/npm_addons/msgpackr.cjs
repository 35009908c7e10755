const { Packr, Unpackr, pack, unpack, isNativeAccelerationEnabled } = require("msgpackr");
const extract = require("msgpackr-extract");
// Unpacking strings goes through the native extractor once it loads.
console.log("native", isNativeAccelerationEnabled, typeof extract.extractStrings);
const value = { name: "kiv", list: [1, 2.5, -3, 2 ** 40, null, true], nested: { s: "é".repeat(40) + "x".repeat(200), d: new Date(0) }, big: 12345678901234567890n, bytes: Buffer.from([1, 2, 3]) };
const packed = pack(value);
console.log(packed.length, packed.subarray(0, 24).toString("hex"));
const back = unpack(packed);
console.log(JSON.stringify(back, (key, v) => (typeof v === "bigint" ? `${v}n` : v)), back.nested.d instanceof Date, Buffer.isBuffer(back.bytes));
const records = new Packr({ structures: [], useRecords: true });
const rows = Array.from({ length: 50 }, (_, i) => ({ id: i, label: `row ${i} ${"ü".repeat(i % 7)}`, tags: ["a".repeat(i), "ok"] }));
const encoded = records.pack(rows);
const decoded = new Unpackr({ structures: records.structures, useRecords: true }).unpack(encoded);
console.log(encoded.length, decoded.length, decoded[49].label, decoded[33].tags[0].length, JSON.stringify(decoded) === JSON.stringify(rows));
const many = Array.from({ length: 300 }, (_, i) => `string number ${i} ${"ß".repeat(i % 5)}`);
console.log(JSON.stringify(unpack(pack(many)).slice(295)));
try { unpack(Buffer.from([0xd9, 0x10, 0x41])); } catch (error) { console.log("error", error.message); }
