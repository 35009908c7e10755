// node:_stream_transform
export default require("internal:streams/transform");
