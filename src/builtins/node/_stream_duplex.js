// node:_stream_duplex
export default require("internal:streams/duplex");
