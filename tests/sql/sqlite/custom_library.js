// One process per case (SQLite is chosen once per process): node custom_library.js <case> <path>.
import { Database } from "kiv:sqlite";
const [kind, path] = process.argv.slice(2);
function attempt(fn) {
  try {
    return String(fn());
  } catch (error) {
    return "throws " + error.message.split("\n")[0];
  }
}
if (kind === "first") {
  console.log(attempt(() => Database.setCustomSQLite(path)));
  console.log(attempt(() => new Database().query("SELECT sqlite_version() AS v").get().v.split(".")[0]));
  console.log(attempt(() => Database.setCustomSQLite(path)));
} else if (kind === "after-open") {
  new Database();
  console.log(attempt(() => Database.setCustomSQLite(path)));
} else if (kind === "refused") {
  console.log(attempt(() => Database.setCustomSQLite(path)));
  // The refused path stays the choice: opening tries it again.
  console.log(attempt(() => new Database()));
}
