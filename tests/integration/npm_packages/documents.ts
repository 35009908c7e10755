// XML, CSV, spreadsheets and PDFs: parse and write, print what came back.
import { XMLParser, XMLBuilder, XMLValidator } from "fast-xml-parser";
import xml2js from "xml2js";
import { parse as parseCsv } from "csv-parse/sync";
import Papa from "papaparse";
import ExcelJS from "exceljs";
import PDFDocument from "pdfkit";
import { createHash } from "node:crypto";

const xml = `<?xml version="1.0"?><catalog><book id="b1" lang="en"><title>Dune</title><price>9.99</price></book><book id="b2"><title>Émile &amp; co</title><price>12</price><tags><tag>a</tag><tag>b</tag></tags></book></catalog>`;
const parser = new XMLParser({ ignoreAttributes: false, attributeNamePrefix: "@" });
const doc = parser.parse(xml);
console.log(JSON.stringify(doc));
console.log(new XMLBuilder({ ignoreAttributes: false, attributeNamePrefix: "@", format: true }).build(doc));
console.log(JSON.stringify(XMLValidator.validate("<a><b></a>")));
const viaXml2js = await xml2js.parseStringPromise(xml);
console.log(JSON.stringify(viaXml2js));
console.log(new xml2js.Builder({ headless: true }).buildObject({ root: { item: [{ $: { n: 1 }, _: "x" }, "y"] } }));

const csv = 'name,age,city\n"Smith, J",42,"New\nYork"\nÅsa,7,Malmö\n';
console.log(JSON.stringify(parseCsv(csv, { columns: true, cast: true })));
const papa = Papa.parse(csv, { header: true, dynamicTyping: true, skipEmptyLines: true });
console.log(JSON.stringify(papa.data), papa.errors.length);
console.log(JSON.stringify(Papa.unparse([{ a: 1, b: "x,y" }, { a: 2, b: 'q"t' }])));

const book = new ExcelJS.Workbook();
book.created = book.modified = new Date(Date.UTC(2024, 0, 2));
const sheet = book.addWorksheet("Data");
sheet.columns = [{ header: "Item", key: "item" }, { header: "Qty", key: "qty" }, { header: "Total", key: "total" }];
sheet.addRow({ item: "pen", qty: 3 }).getCell("total").value = { formula: "B2*2", result: 6 };
sheet.addRow({ item: "ink", qty: 2.5 });
const xlsx = await book.xlsx.writeBuffer();
const back = new ExcelJS.Workbook();
await back.xlsx.load(xlsx);
back.getWorksheet("Data").eachRow((row, n) => console.log(n, JSON.stringify(row.values)));
const csvOut = await book.csv.writeBuffer();
console.log(csvOut.toString());

const pdf = new PDFDocument({ info: { CreationDate: new Date(Date.UTC(2024, 0, 1)), Producer: "test", Creator: "test" }, compress: false });
const chunks = [];
pdf.on("data", (c) => chunks.push(c));
const done = new Promise((r) => pdf.on("end", r));
pdf.fontSize(20).text("Hello PDF", 72, 72).moveDown().fontSize(12).text("Second line with ünïcödé? no: ASCII only.");
pdf.rect(72, 200, 100, 50).fill("#336699");
pdf.end();
await done;
const bytes = Buffer.concat(chunks);
console.log(bytes.subarray(0, 8).toString(), bytes.length, /\/Count 1/.test(bytes.toString("latin1")));
