// node:stream
export default require("internal:stream");
