// node:_stream_writable
export default require("internal:streams/writable");
