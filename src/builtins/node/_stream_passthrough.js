// node:_stream_passthrough
export default require("internal:streams/passthrough");
