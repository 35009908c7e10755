// TextEncoder.prototype.encodeInto over the native of web/text_codec_classes.cpp, which writes the
// bytes and answers with their count when the whole string went: the { read, written } is then
// made here, where the engine allocates it inline (and drops it when only a field is read). A
// converted source or a full destination gets its result from the native.

// @name encodeInto
function encodeInto(source, destination) {
  var written = @textEncoderEncodeInto(this, source, destination);
  if (typeof written === "number")
    return { read: source.length, written: written };
  return written;
}
