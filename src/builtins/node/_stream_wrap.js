// node:_stream_wrap: node's JSStreamSocket, a net.Socket over any duplex stream, for code that hands
// a plain stream to an API that wants a socket. Reads come from the stream's 'data' (paused while
// the socket's buffer is full), writes and the end go to the stream, and destroying one side
// destroys the other.

var { Socket } = require("node:net");

process.emitWarning("The _stream_wrap module is deprecated.", "DeprecationWarning", "DEP0125");

class JSStreamSocket extends Socket {
  constructor(stream) {
    super();
    this.stream = stream;
    // The socket is connected from the start: node:tls must not wait for its 'connect'.
    this.@stream = stream;
    var self = this;
    stream.pause();
    stream.on("error", (error) => self.emit("error", error));
    var ondata = (chunk) => {
      // The socket carries bytes: text or objects cannot be passed on as they are.
      if (typeof chunk === "string" || stream.readableObjectMode === true) {
        stream.pause();
        stream.removeListener("data", ondata);
        self.emit("error", @makeErrorWithCode(236, "Stream has StringDecoder set or is in objectMode"));
        return;
      }
      if (self.destroyed)
        return;
      self.bytesRead += chunk.length;
      if (!self.push(chunk))
        stream.pause();
    };
    stream.on("data", ondata);
    stream.once("end", () => {
      if (!self.destroyed)
        self.push(null);
    });
    // Some streams give no error flag with 'close'; their errors already reached this socket.
    stream.once("close", () => self.destroy());
    this.readable = stream.readable;
    this.writable = stream.writable;
    this.read(0);
  }

  // Allows `require('_stream_wrap').StreamWrap`, as node's does.
  static get StreamWrap() {
    return JSStreamSocket;
  }

  isClosing() {
    return !this.readable || !this.writable;
  }

  readStart() {
    this.stream.resume();
    return 0;
  }

  readStop() {
    this.stream.pause();
    return 0;
  }

  _read() {
    this.stream.resume();
  }

  _write(chunk, encoding, cb) {
    this.stream.write(chunk, encoding, (error) => cb(error || null));
  }

  // Each chunk goes to the stream as it came, in one corked batch.
  _writev(chunks, cb) {
    var stream = this.stream;
    var pending = chunks.length;
    var failed = null;
    var done = (error) => {
      if (error && !failed)
        failed = error;
      if (--pending === 0)
        cb(failed);
    };
    stream.cork();
    for (var { chunk, encoding } of chunks)
      stream.write(chunk, encoding, done);
    stream.uncork();
  }

  _final(cb) {
    this.stream.end(() => cb());
  }

  _destroy(error, cb) {
    this.stream.destroy();
    Socket.prototype._destroy.@call(this, error, cb);
  }
}

export default JSStreamSocket;
