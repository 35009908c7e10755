// internal:s3: the parts of the S3 client written in script. A stream, a Response or a Request
// written to an object goes through the object's multipart writer one chunk at a time, waiting
// while every part is on its way, so a body is never held whole; an object read as a stream is
// fetched in ranges of the part size as its reader pulls.

var { ReadableStream: $ReadableStream } = require("node:stream/web");
var MathMin = Math.min;

function isStream(value) {
  return value instanceof $ReadableStream || (value !== null && typeof value === "object" && typeof value.getReader === "function");
}

// `room()` settles once the upload can take more; `abandon(error)` aborts it on the server.
async function uploadBody(data, writer, room, abandon) {
  var stream = data;
  if (!isStream(data)) {
    if (data.bodyUsed)
      throw new TypeError("Body already used");
    stream = data.body;
    if (stream == null) {
      writer.write(await data.arrayBuffer());
      return writer.end();
    }
  }
  // A stream that was read from would go up from where it stands, cut short, and one that has a
  // reader belongs to someone else: refuse both before anything is sent.
  var refusal = null;
  if (stream.@disturbed === true)
    refusal = new Error("ReadableStream is already disturbed");
  else if (stream.locked === true) {
    refusal = new Error("Stream already used, please create a new one");
    refusal.code = "ERR_STREAM_CANNOT_PIPE";
    refusal.errno = 0;
  }
  if (refusal !== null) {
    abandon(refusal);
    throw refusal;
  }
  var reader = stream.getReader();
  try {
    for (;;) {
      var { done, value } = await reader.read();
      if (done)
        break;
      writer.write(value);
      await room();
    }
  } catch (error) {
    abandon(error);
    throw error;
  }
  return writer.end();
}

// The object (or a slice of it) as a stream of ranged reads. Without a known size, reads go on
// until one comes back short, or asks for a range that begins at the end.
function streamOf(file, step) {
  var at = 0;
  var size = file.size;
  var known = size === size;
  return new $ReadableStream({
    async pull(controller) {
      if (known && at >= size)
        return controller.close();
      var next = known ? MathMin(at + step, size) : at + step;
      var bytes;
      try {
        bytes = await file.slice(at, next).bytes();
      } catch (error) {
        if (!known && at > 0 && error && error.code === "InvalidRange")
          return controller.close();
        throw error;
      }
      at += bytes.length;
      if (bytes.length)
        controller.enqueue(bytes);
      if (bytes.length === 0 || (!known && bytes.length < step) || (known && at >= size))
        controller.close();
    },
  }, { highWaterMark: 0 });
}

export default { uploadBody, streamOf };
