// internal:http/native_tunnel: the socket of a node:http connection on the native core that left
// HTTP (an upgrade or CONNECT), as node:net's: a stream.Duplex over the request's handle
// (internal:serve's NodeHTTPResponse), whose reads come to `ondata` and whose writes go out as they
// are (see internal:http/native_server).
var { Duplex } = require("node:stream");
var Buffer = require("node:buffer").Buffer;
var { codes } = require("internal:http");

// The timer functions as they were at start-up (script may replace the globals).
var timersSetTimeout = setTimeout;
var timersClearTimeout = clearTimeout;
var timersSetImmediate = setImmediate;
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;

// Runs `routine(a, b, c)` in `context`, the async context the server listened in.
function inContext(context, routine, a, b, c) {
  var previous = getAsyncContext();
  if (previous === context)
    return routine(a, b, c);
  setAsyncContext(context);
  try {
    return routine(a, b, c);
  } finally {
    setAsyncContext(previous);
  }
}

// A connection that left HTTP (an upgrade or CONNECT), as node:net's socket: its reads are pushed
// as they come (the connection pauses while the reader is full), its writes go out as they are.
class NativeTunnel extends Duplex {
  constructor(server, handle, carrier, state) {
    // 'close' comes from _destroy, with hadError as a socket's.
    super({ allowHalfOpen: true, emitClose: false });
    this.server = server;
    this._native = handle;
    // The connection's HTTP socket, which counts what it read and wrote before.
    this._carrier = carrier === undefined ? null : carrier;
    this._nativePaused = false;
    this._gone = false;
    // resetAndDestroy() closes it: with a reset, dropping what is not sent.
    this._resetting = false;
    // The error of a reset that closed the connection (set just before its close comes).
    this._resetError = null;
    this._writeCallback = null;
    this._written = 0;
    this.timeout = 0;
    this._idleTimer = null;
    this._idleMs = 0;
    this._address = undefined;
    this.connecting = false;
    this.pending = false;
    this._httpMessage = null;
    handle.owner = this;
    handle.ondata = onTunnelData;
    handle.onabort = onTunnelClosed;
    // The listening server's record (its address, the async context its reads run in).
    this._state = state;
    this._context = state !== null ? state.context : undefined;
    var self = this;
    this._onWritable = function () {
      self._touch();
      var callback = self._writeCallback;
      self._writeCallback = null;
      if (callback !== null)
        callback();
    };
  }

  _read() {
    if (this._nativePaused && !this._gone) {
      this._nativePaused = false;
      this._native.pauseBody(false);
    }
  }

  _write(chunk, encoding, callback) {
    this._send(chunk, callback);
  }

  _writev(chunks, callback) {
    if (chunks.length === 1) {
      this._send(chunks[0].chunk, callback);
      return;
    }
    var buffers = [];
    for (var i = 0; i < chunks.length; i++) {
      var chunk = chunks[i].chunk;
      buffers.push(typeof chunk === 'string' ? Buffer.from(chunk, chunks[i].encoding) : chunk);
    }
    this._send(Buffer.concat(buffers), callback);
  }

  _send(chunk, callback) {
    if (this._gone) {
      callback(codes.ERR_STREAM_DESTROYED('write'));
      return;
    }
    this._written += typeof chunk === 'string' ? Buffer.byteLength(chunk) : chunk.byteLength;
    this._touch();
    var result = this._native.write(chunk, this._onWritable);
    if (result === 0) {
      callback(codes.ERR_STREAM_DESTROYED('write'));
    } else if (result === 2) {
      this._writeCallback = callback;
    } else {
      callback();
    }
  }

  _final(callback) {
    if (!this._gone)
      this._native.endTunnel();
    callback();
  }

  // As node's: the connection closes with a reset (what is not sent yet is dropped), then 'close'.
  resetAndDestroy() {
    if (this.destroyed || this._gone)
      return this.destroy(@makeErrorWithCode(ERR_SOCKET_CLOSED));
    this._resetting = true;
    return this.destroy();
  }

  _destroy(error, callback) {
    this._stopTimer();
    if (!this._gone) {
      this._gone = true;
      var carrier = this._carrier;
      if (this._resetting && carrier !== null && carrier._connections !== null && carrier._number !== 0)
        carrier._connections.reset(carrier._number);
      else
        this._native.abort();
    }
    callback(error);
    process.nextTick(emitTunnelClose, this, !!error);
  }

  get bytesRead() {
    return this._carrier !== null ? this._carrier.bytesRead : 0;
  }

  get bytesWritten() {
    return (this._carrier !== null ? this._carrier.bytesWritten : 0) + this._written;
  }

  get readyState() {
    if (this.readable && this.writable)
      return 'open';
    if (this.readable)
      return 'readOnly';
    return this.writable ? 'writeOnly' : 'closed';
  }

  get remoteAddress() {
    return this._remote()?.address;
  }

  get remotePort() {
    return this._remote()?.port;
  }

  get remoteFamily() {
    return this._remote()?.family;
  }

  get localAddress() {
    return this._state?.host;
  }

  get localPort() {
    return this._state?.port;
  }

  _remote() {
    if (this._address === undefined)
      this._address = this._carrier !== null ? this._carrier._remote() : this._gone ? null : this._native.remoteAddress();
    return this._address;
  }

  address() {
    var state = this._state;
    return state === null ? {} : { address: state.host, family: state.host.indexOf(':') >= 0 ? 'IPv6' : 'IPv4', port: state.port };
  }

  _touch() {
    if (this._idleTimer !== null)
      this._idleTimer.refresh();
  }

  _stopTimer() {
    if (this._idleTimer !== null) {
      timersClearTimeout(this._idleTimer);
      this._idleTimer = null;
    }
  }

  setTimeout(msecs, callback) {
    this.timeout = msecs;
    this._stopTimer();
    if (msecs === 0) {
      if (typeof callback === 'function')
        this.removeListener('timeout', callback);
      return this;
    }
    if (typeof callback === 'function')
      this.once('timeout', callback);
    if (!this.destroyed) {
      this._idleTimer = timersSetTimeout(emitTunnelTimeout, msecs, this);
      this._idleTimer.unref();
      this._idleMs = msecs;
    }
    return this;
  }

  // The connection's own socket settings, through the HTTP socket it was.
  setNoDelay(enable) {
    if (this._carrier !== null && !this._gone)
      this._carrier.setNoDelay(enable);
    return this;
  }

  setKeepAlive(enable, initialDelayMsecs) {
    if (this._carrier !== null && !this._gone)
      this._carrier.setKeepAlive(enable, initialDelayMsecs);
    return this;
  }

  destroySoon() {
    if (this.writable)
      this.end();
    if (this.writableFinished)
      this.destroy();
    else
      this.once('finish', this.destroy);
  }

  // As node's: the HTTP socket's refusal stays with the connection after it left HTTP.
  setEncoding() {
    throw codes.ERR_HTTP_SOCKET_ENCODING();
  }

  ref() {
    return this;
  }

  unref() {
    return this;
  }
}

function emitTunnelClose(tunnel, hadError) {
  tunnel.emit('close', hadError);
}

// As a socket's timer, it fires once per idle spell: a read or write rearms it.
function emitTunnelTimeout(tunnel) {
  if (tunnel._idleTimer === null || tunnel.destroyed)
    return;
  tunnel.emit('timeout');
}

// A read of a tunnel, or its peer's end (this is the request's handle).
function onTunnelData(chunk, last) {
  inContext(this.owner._context, pushTunnel, this, chunk, last);
}

function pushTunnel(handle, chunk, last) {
  var tunnel = handle.owner;
  if (chunk !== undefined && !tunnel.destroyed) {
    tunnel._touch();
    if (!tunnel.push(Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength)) && !tunnel._nativePaused) {
      tunnel._nativePaused = true;
      handle.pauseBody(true);
    }
  }
  // As a socket's end: 'end' comes at once when nothing is left unread, flowing or not.
  if (last && !tunnel.destroyed) {
    tunnel.push(null);
    tunnel.read(0);
  }
}

// The tunnel's connection closed: what was read still reaches the reader ('end' before 'close').
function onTunnelClosed() {
  var tunnel = this.owner;
  tunnel._gone = true;
  tunnel._stopTimer();
  if (tunnel.destroyed)
    return;
  // A reset destroys it with node's error at once; an orderly close lets what was read reach the
  // reader first.
  if (tunnel._resetError !== null)
    tunnel.destroy(tunnel._resetError);
  else
    timersSetImmediate(destroyClosedTunnel, tunnel);
}

function destroyClosedTunnel(tunnel) {
  if (!tunnel.destroyed)
    tunnel.destroy();
}

export default {
  NativeTunnel,
};
