// stream.duplexPair: two Duplex ends wired to each other, what one writes the other reads. A
// write's callback waits until the other end reads, so each end's pace holds the other back.
var Duplex = require("internal:streams/duplex");

var kPeer = Symbol("OtherSide");
var kWriteDone = Symbol("Callback");

// Named as node names it: the class shows in inspect and constructor.name.
class DuplexSide extends Duplex {
  constructor(options) {
    super(options);
    this[kWriteDone] = null;
    this[kPeer] = null;
  }

  _read() {
    var done = this[kWriteDone];
    if (done !== null) {
      this[kWriteDone] = null;
      done();
    }
  }

  _write(chunk, encoding, callback) {
    // An empty chunk would push nothing and never be read: it is done at once.
    if (chunk.length === 0) {
      process.nextTick(callback);
      return;
    }
    var peer = this[kPeer];
    peer.push(chunk);
    peer[kWriteDone] = callback;
  }

  _final(callback) {
    var peer = this[kPeer];
    peer.on("end", callback);
    peer.push(null);
  }
}

function duplexPair(options) {
  var a = new DuplexSide(options);
  var b = new DuplexSide(options);
  a[kPeer] = b;
  b[kPeer] = a;
  return [a, b];
}

export default duplexPair;
