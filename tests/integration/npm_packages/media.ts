// Images in pure JavaScript (jimp), QR codes, ids, validation and dates.
import { Jimp } from "jimp";
import QRCode from "qrcode";
import { customAlphabet } from "nanoid";
import * as yup from "yup";
import moment from "moment";
import { createHash } from "node:crypto";

const img = new Jimp({ width: 32, height: 16, color: 0xff0000ff });
for (let x = 0; x < 32; x++) img.setPixelColor(0x00ff00ff, x, x % 16);
const png = await img.getBuffer("image/png");
const decoded = await Jimp.read(png);
console.log(decoded.width, decoded.height, decoded.getPixelColor(5, 5).toString(16), decoded.getPixelColor(6, 5).toString(16));
const resized = decoded.clone().resize({ w: 8, h: 4 });
console.log(createHash("sha256").update(resized.bitmap.data).digest("hex").slice(0, 16));
console.log(await QRCode.toString("https://example.test/kiv", { type: "terminal", small: true }));
const svg = await QRCode.toString("hello", { type: "svg", errorCorrectionLevel: "H" });
console.log(svg.length, createHash("sha256").update(svg).digest("hex").slice(0, 16));
const qrPng = await QRCode.toBuffer("hello", { margin: 1 });
console.log(qrPng.subarray(1, 4).toString(), createHash("sha256").update(qrPng).digest("hex").slice(0, 16));
const id = customAlphabet("abc", 12)();
console.log(id.length, /^[abc]{12}$/.test(id));
const schema = yup.object({ name: yup.string().required().min(2), age: yup.number().positive().integer(), email: yup.string().email() });
console.log(JSON.stringify(await schema.validate({ name: "Al", age: "42" })));
try { await schema.validate({ name: "A", age: -1, email: "x" }, { abortEarly: false }); } catch (e) { console.log(e.name, JSON.stringify(e.errors)); }
const m = moment.utc("2024-02-29T13:45:00Z");
console.log(m.format("dddd, MMMM Do YYYY, h:mm:ss a"), m.add(1, "year").format("YYYY-MM-DD"), moment.duration(3725, "seconds").humanize(), m.isLeapYear());
