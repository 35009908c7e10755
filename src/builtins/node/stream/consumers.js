// node:stream/consumers: a whole stream (Node or Web, or any async iterable) read into one value.
async function blob(stream) {
  var chunks = [];
  for await (var chunk of stream)
    chunks.push(chunk);
  return new Blob(chunks);
}

async function arrayBuffer(stream) {
  var whole = await blob(stream);
  return whole.arrayBuffer();
}

async function buffer(stream) {
  return Buffer.from(await arrayBuffer(stream));
}

async function text(stream) {
  var decoder = new TextDecoder();
  var result = "";
  for await (var chunk of stream) {
    if (typeof chunk === "string")
      result += chunk;
    else
      result += decoder.decode(chunk, { stream: true });
  }
  // What a character cut at the end left behind.
  result += decoder.decode(@undefined, { stream: false });
  return result;
}

async function json(stream) {
  return JSON.parse(await text(stream));
}

export default { arrayBuffer, blob, buffer, text, json };
