// kiv extension.js <library>: a loaded extension's function answers in SQL.
import { Database } from "kiv:sqlite";
const db = new Database();
db.loadExtension(process.argv[2], "sqlite3_twice_init");
console.log(db.query("SELECT twice(21) AS x").get().x);
const other = new Database();
other.loadExtension(process.argv[2].replace(/\.so$/, ""));
console.log(other.query("SELECT twice(?) AS x").get(4).x);
