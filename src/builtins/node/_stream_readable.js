// node:_stream_readable
export default require("internal:streams/readable");
