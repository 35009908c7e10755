// node:stream/promises
export default require("internal:stream/promises");
