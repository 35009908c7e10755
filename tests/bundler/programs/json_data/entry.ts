import config from "./config.json";
import { items } from "./config.json";
const again = require("./config.json");
console.log(config.name, items.length, again.name === config.name, JSON.stringify(config.nested));
