var moduleExports = {};
// node:stream's Writable: chunks handed to _write one at a time (or to _writev in batches once some
// have queued up), back-pressure against highWaterMark, and the order in which end(), _final,
// 'prefinish', 'finish', the end callbacks and auto-destruction happen.
//
// Timing is part of the contract: a _write that calls back at once has its user callback (and any
// 'drain') run on the next tick, with consecutive synchronous completions of the same callback
// folded into one tick; an asynchronous completion settles in place.

// Functions of built-in code are not constructors: each constructor is made as script code.
var WritableState = require("internal:shared").constructorFor("WritableState", "options, stream, isDuplex", initWritableState, 40);
var Writable = require("internal:shared").constructorFor("Writable", "options", initWritable, 5);

const { FunctionPrototypeSymbolHasInstance, ObjectDefineProperty, ObjectDefineProperties, ObjectSetPrototypeOf, StringPrototypeToLowerCase, Symbol, SymbolHasInstance } = require("internal:primordials")
moduleExports = Writable
Writable.WritableState = WritableState
const { EventEmitter } = require("node:events")
const Stream = require("internal:streams/legacy").Stream
const { Buffer } = require("node:buffer")
const destroyImpl = require("internal:streams/destroy")
const { addAbortSignal } = require("internal:streams/add-abort-signal")
const { getHighWaterMark, getDefaultHighWaterMark, defineFlags } = require("internal:streams/state")
const {
  ERR_INVALID_ARG_TYPE,
  ERR_METHOD_NOT_IMPLEMENTED,
  ERR_MULTIPLE_CALLBACK,
  ERR_STREAM_CANNOT_PIPE,
  ERR_STREAM_DESTROYED,
  ERR_STREAM_ALREADY_FINISHED,
  ERR_STREAM_NULL_VALUES,
  ERR_STREAM_WRITE_AFTER_END,
  ERR_UNKNOWN_ENCODING
} = require("internal:shared").codes
const { errorOrDestroy } = destroyImpl
ObjectSetPrototypeOf(Writable.prototype, Stream.prototype)
ObjectSetPrototypeOf(Writable, Stream)

function nop() {}
// Callbacks of end() waiting for 'finish' (or for the error that stops it).
const kEndCallbacks = Symbol('kOnFinished')
const kWritableSide = Symbol('kWritableSide')

// Duplex requires this module first, so it is looked up on the first construction and kept.
let Duplex
function duplexClass() {
  return Duplex === undefined ? (Duplex = require("internal:streams/duplex")) : Duplex
}

const kFlags = Symbol('kState')
// The state's yes/no fields, one bit each of state[kFlags]; internal code tests the bits, users
// see accessors of the same names.
const kObjectMode = 1 << 0
const kFinalCalled = 1 << 1
const kNeedDrain = 1 << 2
const kEnding = 1 << 3
const kEnded = 1 << 4
const kFinished = 1 << 5
const kDestroyed = 1 << 6
const kDecodeStrings = 1 << 7
const kWriting = 1 << 8
const kSync = 1 << 9
const kBufferProcessing = 1 << 10
const kConstructed = 1 << 11
const kPrefinished = 1 << 12
const kErrorEmitted = 1 << 13
const kEmitClose = 1 << 14
const kAutoDestroy = 1 << 15
const kClosed = 1 << 16
const kCloseEmitted = 1 << 17
const kAllBuffers = 1 << 18
const kAllNoop = 1 << 19
defineFlags(WritableState.prototype, kFlags, [
  'objectMode', 'finalCalled', 'needDrain', 'ending', 'ended', 'finished', 'destroyed', 'decodeStrings', 'writing',
  'sync', 'bufferProcessing', 'constructed', 'prefinished', 'errorEmitted', 'emitClose', 'autoDestroy', 'closed',
  'closeEmitted', 'allBuffers', 'allNoop'
])
// Flags (above) mean: ending, end() was called; ended, end() has returned; finished, 'finish' was
// emitted; sync, _write, _writev or _final runs on this stack (their callbacks then defer).

// Every field is set here, in one order, so that all states share one shape.
function initWritableState(options, stream, isDuplex) {
  if (typeof isDuplex !== 'boolean') isDuplex = stream instanceof duplexClass()
  let flags = kSync | kConstructed | kAllBuffers | kAllNoop
  if (options && (options.objectMode || (isDuplex && options.writableObjectMode))) flags |= kObjectMode
  if (!(options && options.decodeStrings === false)) flags |= kDecodeStrings
  if (!(options && options.emitClose === false)) flags |= kEmitClose
  if (!(options && options.autoDestroy === false)) flags |= kAutoDestroy
  this[kFlags] = flags
  this.highWaterMark = options ? getHighWaterMark(this, options, 'writableHighWaterMark', isDuplex) : getDefaultHighWaterMark(false)
  this.defaultEncoding = (options && options.defaultEncoding) || 'utf8'
  // Bytes (or objects) accepted and not yet reported written.
  this.length = 0
  this.corked = 0
  // A closure rather than a bound function: a bound call takes a slow path on every write.
  this.onwrite = (er) => onWriteDone(stream, er)
  this.writecb = null
  this.writelen = 0
  // The deferred settlement of synchronous completions: { stream, state, cb, count }.
  this.afterWriteTickInfo = null
  this.buffered = []
  this.bufferedIndex = 0
  // User callbacks (and _final) not yet run; 'finish' waits for none.
  this.pendingcb = 0
  this.errored = null
  this[kEndCallbacks] = []
  this[kWritableSide] = undefined
}

// Unset until a Duplex turns its writable side off or a user sets it; null or undefined unsets.
ObjectDefineProperty(WritableState.prototype, 'writable', {
  __proto__: null,
  get() {
    return this[kWritableSide]
  },
  set(value) {
    this[kWritableSide] = value == null ? undefined : !!value
  }
})

function clearQueue(state) {
  state.buffered = []
  state.bufferedIndex = 0
  state[kFlags] |= kAllBuffers | kAllNoop
}

// The writes still waiting, as the old buffer interface showed them.
const WritableStateProto = WritableState.prototype
WritableStateProto.getBuffer = function getBuffer() {
  return this.buffered.slice(this.bufferedIndex)
}
ObjectDefineProperty(WritableStateProto, 'bufferedRequestCount', {
  __proto__: null,
  get() {
    return this.buffered.length - this.bufferedIndex
  }
})

function initWritable(options) {
  // Duplex and its subclasses run this on themselves; `instanceof Writable` would consult the
  // custom check below, which needs the state this makes.
  const isDuplex = this instanceof duplexClass()
  if (!isDuplex && !FunctionPrototypeSymbolHasInstance(Writable, this)) return new Writable(options)
  this._writableState = new WritableState(options, this, isDuplex)
  if (options) {
    if (typeof options.write === 'function') this._write = options.write
    if (typeof options.writev === 'function') this._writev = options.writev
    if (typeof options.destroy === 'function') this._destroy = options.destroy
    if (typeof options.final === 'function') this._final = options.final
    if (typeof options.construct === 'function') this._construct = options.construct
    if (options.signal) addAbortSignal(options.signal, this)
  }
  Stream.call(this, options)
  if (typeof this._construct === 'function')
    destroyImpl.construct(this, () => {
      const state = this._writableState
      if ((state[kFlags] & kWriting) === 0) flushQueue(this, state)
      maybeFinish(this, state)
    })
}

// A Duplex (or anything carrying a writable state) is a Writable to `instanceof`.
function hasWritableState(object) {
  if (FunctionPrototypeSymbolHasInstance(this, object)) return true
  if (this !== Writable) return false
  return !!object && object._writableState instanceof WritableState
}
ObjectDefineProperty(Writable, SymbolHasInstance, { __proto__: null, value: hasWritableState })

Writable.prototype.pipe = function () {
  errorOrDestroy(this, ERR_STREAM_CANNOT_PIPE())
}

// Accepting a chunk. Answers true or false (room left below highWaterMark) for an accepted chunk,
// or the error a refused one got (end() passes it on). Argument faults throw. Each step is a short
// function of its own: write() runs once per chunk, and the compilers take small functions up early.
function acceptChunk(stream, chunk, encoding, cb) {
  const state = stream._writableState
  if (typeof encoding === 'function') {
    cb = encoding
    encoding = null
  }
  if (typeof cb !== 'function') cb = nop
  if ((state[kFlags] & kObjectMode) === 0) return acceptBytes(stream, state, chunk, encoding, cb)
  // Object mode keeps whatever encoding was given, none included. Its steps are takeWrite's, in
  // place: one function less for the compilers to take up on an object stream's path.
  if (chunk === null) throw ERR_STREAM_NULL_VALUES()
  if ((state[kFlags] & (kEnding | kDestroyed)) !== 0) return refuseWrite(stream, state, cb)
  state.pendingcb++
  state.length++
  if ((state[kFlags] & (kWriting | kConstructed)) !== kConstructed || state.corked || state.errored) queueWrite(state, chunk, encoding, cb)
  else startWrite(stream, state, 1, chunk, encoding, cb, false)
  if (state.length >= state.highWaterMark && state.length !== 0) {
    state[kFlags] |= kNeedDrain
    return false
  }
  return !state.errored && (state[kFlags] & kDestroyed) === 0
}

function acceptBytes(stream, state, chunk, encoding, cb) {
  if (!encoding) encoding = state.defaultEncoding
  else if (encoding !== 'buffer' && !Buffer.isEncoding(encoding)) throw ERR_UNKNOWN_ENCODING(encoding)
  if (chunk instanceof Buffer) {
    encoding = 'buffer'
  } else if (typeof chunk === 'string') {
    if ((state[kFlags] & kDecodeStrings) !== 0) {
      chunk = Buffer.from(chunk, encoding)
      encoding = 'buffer'
    }
  } else if (chunk !== null && Stream._isArrayBufferView(chunk)) {
    chunk = Stream._uint8ArrayToBuffer(chunk)
    encoding = 'buffer'
  } else if (chunk === null) {
    throw ERR_STREAM_NULL_VALUES()
  } else {
    throw ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'TypedArray', 'DataView'], chunk)
  }
  return takeWrite(stream, state, chunk, encoding, cb, chunk.length)
}

// A checked chunk of `size` (1 in object mode): written now, queued behind the write in flight,
// or refused once the stream is ending or destroyed.
function takeWrite(stream, state, chunk, encoding, cb, size) {
  if ((state[kFlags] & (kEnding | kDestroyed)) !== 0) return refuseWrite(stream, state, cb)
  state.pendingcb++
  state.length += size
  if ((state[kFlags] & (kWriting | kConstructed)) !== kConstructed || state.corked || state.errored) queueWrite(state, chunk, encoding, cb)
  else startWrite(stream, state, size, chunk, encoding, cb, false)
  if (state.length >= state.highWaterMark && state.length !== 0) {
    state[kFlags] |= kNeedDrain
    return false
  }
  return !state.errored && (state[kFlags] & kDestroyed) === 0
}

function queueWrite(state, chunk, encoding, cb) {
  state.buffered.push({ chunk, encoding, callback: cb })
  if (encoding !== 'buffer') state[kFlags] &= ~kAllBuffers
  if (cb !== nop) state[kFlags] &= ~kAllNoop
}

function refuseWrite(stream, state, cb) {
  const err = (state[kFlags] & kEnding) !== 0 ? ERR_STREAM_WRITE_AFTER_END() : ERR_STREAM_DESTROYED('write')
  process.nextTick(cb, err)
  errorOrDestroy(stream, err, true)
  return err
}

Writable.prototype.write = function write(chunk, encoding, cb) {
  return acceptChunk(this, chunk, encoding, cb) === true
}

// Hands one chunk (or, batched, the queue) to the implementation.
function startWrite(stream, state, size, chunk, encoding, cb, batched) {
  state.writelen = size
  state.writecb = cb
  state[kFlags] |= kWriting | kSync
  if ((state[kFlags] & kDestroyed) !== 0) state.onwrite(ERR_STREAM_DESTROYED('write'))
  else if (batched) stream._writev(chunk, state.onwrite)
  else stream._write(chunk, encoding, state.onwrite)
  state[kFlags] &= ~kSync
}

// The queue goes out when nothing is being written, nothing corks it and the stream is built and
// not destroyed: as one _writev when there is one and more than one chunk waits, else chunk by
// chunk for as long as each _write completes at once.
function flushQueue(stream, state) {
  if (state.corked || (state[kFlags] & kBufferProcessing) !== 0 || (state[kFlags] & kDestroyed) !== 0 || (state[kFlags] & kConstructed) === 0) return
  const queue = state.buffered
  const first = state.bufferedIndex
  const waiting = queue.length - first
  if (waiting === 0) return
  state[kFlags] |= kBufferProcessing
  if (waiting > 1 && stream._writev) {
    // One callback stands for all: the others' pending counts go now.
    state.pendingcb -= waiting - 1
    const chunks = (state[kFlags] & kAllNoop) !== 0 && first === 0 ? queue : queue.slice(first)
    const callback = (state[kFlags] & kAllNoop) !== 0
      ? nop
      : (err) => {
          for (let n = first; n < queue.length; n++) queue[n].callback(err)
        }
    chunks.allBuffers = (state[kFlags] & kAllBuffers) !== 0
    startWrite(stream, state, state.length, chunks, '', callback, true)
    clearQueue(state)
  } else {
    let next = first
    do {
      const entry = queue[next]
      queue[next++] = null
      startWrite(stream, state, (state[kFlags] & kObjectMode) !== 0 ? 1 : entry.chunk.length, entry.chunk, entry.encoding, entry.callback, false)
    } while (next < queue.length && (state[kFlags] & kWriting) === 0)
    if (next === queue.length) {
      clearQueue(state)
    } else if (next > 256) {
      // A long-lived queue drops its spent head now and then rather than on every write.
      queue.splice(0, next)
      state.bufferedIndex = 0
    } else {
      state.bufferedIndex = next
    }
  }
  state[kFlags] &= ~kBufferProcessing
}

// The callback _write and _writev get.
function onWriteDone(stream, er) {
  const state = stream._writableState
  const cb = state.writecb
  if (typeof cb !== 'function') {
    errorOrDestroy(stream, ERR_MULTIPLE_CALLBACK())
    return
  }
  const sync = (state[kFlags] & kSync) !== 0
  state[kFlags] &= ~kWriting
  state.writecb = null
  state.length -= state.writelen
  state.writelen = 0
  if (er) {
    failWrite(stream, state, er, cb, sync)
    return
  }
  if (state.buffered.length > state.bufferedIndex) flushQueue(stream, state)
  if (!sync) {
    settleWrites(stream, state, 1, cb)
    return
  }
  const deferred = state.afterWriteTickInfo
  if (deferred !== null && deferred.cb === cb) deferred.count++
  else deferWrites(state, stream, cb)
}

function deferWrites(state, stream, cb) {
  state.afterWriteTickInfo = { count: 1, cb, stream, state }
  process.nextTick(settleDeferredWrites, state.afterWriteTickInfo)
}

// Out of onWriteDone, which runs once per chunk: the failure path is rare and long.
function failWrite(stream, state, er, cb, sync) {
  // Reading the stack now fixes it at the write that failed.
  void er.stack
  if (!state.errored) state.errored = er
  const readable = stream._readableState
  if (readable && !readable.errored) readable.errored = er
  if (sync) process.nextTick(settleFailedWrite, stream, state, er, cb)
  else settleFailedWrite(stream, state, er, cb)
}

function settleDeferredWrites(deferred) {
  deferred.state.afterWriteTickInfo = null
  settleWrites(deferred.stream, deferred.state, deferred.count, deferred.cb)
}

function settleWrites(stream, state, count, cb) {
  if ((state[kFlags] & kNeedDrain) !== 0 && (state[kFlags] & kEnding) === 0 && state.length === 0 && !stream.destroyed) {
    state[kFlags] &= ~kNeedDrain
    stream.emit('drain')
  }
  // Writes given no callback share nop: a tick's worth of them settles at once, not by calling
  // it once a write (a million object writes in one tick are a million calls otherwise).
  if (cb === nop) {
    state.pendingcb -= count
  } else {
    for (; count > 0; count--) {
      state.pendingcb--
      cb(null)
    }
  }
  if ((state[kFlags] & kDestroyed) !== 0) failQueue(state)
  maybeFinish(stream, state)
}

function settleFailedWrite(stream, state, er, cb) {
  --state.pendingcb
  cb(er)
  failQueue(state)
  errorOrDestroy(stream, er)
}

// A stream that failed or was destroyed tells every queued write and every end() callback why.
function failQueue(state) {
  if ((state[kFlags] & kWriting) !== 0) return
  const queue = state.buffered
  for (let n = state.bufferedIndex; n < queue.length; n++) {
    const entry = queue[n]
    state.length -= (state[kFlags] & kObjectMode) !== 0 ? 1 : entry.chunk.length
    entry.callback(state.errored ?? ERR_STREAM_DESTROYED('write'))
  }
  const waiting = state[kEndCallbacks].splice(0)
  for (let i = 0; i < waiting.length; i++) waiting[i](state.errored ?? ERR_STREAM_DESTROYED('end'))
  clearQueue(state)
}

Writable.prototype._write = function (chunk, encoding, cb) {
  if (!this._writev) throw ERR_METHOD_NOT_IMPLEMENTED('_write()')
  this._writev([{ chunk, encoding }], cb)
}
Writable.prototype._writev = null

Writable.prototype.cork = function cork() {
  this._writableState.corked++
}

Writable.prototype.uncork = function uncork() {
  const state = this._writableState
  if (!state.corked) return
  state.corked--
  if ((state[kFlags] & kWriting) === 0) flushQueue(this, state)
}

function setDefaultEncoding(encoding) {
  const name = typeof encoding === 'string' ? StringPrototypeToLowerCase(encoding) : encoding
  if (!Buffer.isEncoding(name)) throw ERR_UNKNOWN_ENCODING(name)
  this._writableState.defaultEncoding = name
  return this
}
Writable.prototype.setDefaultEncoding = setDefaultEncoding

Writable.prototype.end = function end(chunk, encoding, cb) {
  const state = this._writableState
  // end(cb) and end(chunk, cb): the callback is the last function given.
  if (typeof chunk === 'function') {
    cb = chunk
    chunk = encoding = null
  } else if (typeof encoding === 'function') {
    cb = encoding
    encoding = null
  }
  let err
  if (chunk !== null && chunk !== undefined) {
    const accepted = acceptChunk(this, chunk, encoding)
    if (accepted instanceof Error) err = accepted
  }
  // end() takes every cork off at once.
  if (state.corked) {
    state.corked = 1
    this.uncork()
  }
  if (err === undefined) {
    if (!state.errored && (state[kFlags] & kEnding) === 0) {
      state[kFlags] |= kEnding
      maybeFinish(this, state, true)
      state[kFlags] |= kEnded
    } else if ((state[kFlags] & kFinished) !== 0) {
      err = ERR_STREAM_ALREADY_FINISHED('end')
    } else if ((state[kFlags] & kDestroyed) !== 0) {
      err = ERR_STREAM_DESTROYED('end')
    }
  }
  if (typeof cb === 'function') {
    if (err || (state[kFlags] & kFinished) !== 0) process.nextTick(cb, err)
    else state[kEndCallbacks].push(cb)
  }
  return this
}

// 'finish' may come once end() was called and everything accepted was written, with no error,
// destruction or write in flight.
function readyToFinish(state) {
  return (
    (state[kFlags] & kEnding) !== 0 &&
    (state[kFlags] & kDestroyed) === 0 &&
    (state[kFlags] & kConstructed) !== 0 &&
    state.length === 0 &&
    !state.errored &&
    state.buffered.length === 0 &&
    (state[kFlags] & kFinished) === 0 &&
    (state[kFlags] & kWriting) === 0 &&
    (state[kFlags] & kErrorEmitted) === 0 &&
    (state[kFlags] & kCloseEmitted) === 0
  )
}

// _final runs once, before 'prefinish'; without one 'prefinish' comes at once.
function beginFinishing(stream, state) {
  if ((state[kFlags] & (kPrefinished | kFinalCalled)) !== 0) return
  if (typeof stream._final === 'function' && (state[kFlags] & kDestroyed) === 0) {
    state[kFlags] |= kFinalCalled
    runFinal(stream, state)
  } else {
    state[kFlags] |= kFinalCalled | kPrefinished
    stream.emit('prefinish')
  }
}

function runFinal(stream, state) {
  let called = false
  const done = (err) => {
    if (called) {
      errorOrDestroy(stream, err ?? ERR_MULTIPLE_CALLBACK())
      return
    }
    called = true
    state.pendingcb--
    if (err) {
      const waiting = state[kEndCallbacks].splice(0)
      for (let i = 0; i < waiting.length; i++) waiting[i](err)
      errorOrDestroy(stream, err, (state[kFlags] & kSync) !== 0)
    } else if (readyToFinish(state)) {
      state[kFlags] |= kPrefinished
      stream.emit('prefinish')
      // 'finish' itself waits a tick after _final's callback.
      state.pendingcb++
      process.nextTick(emitFinish, stream, state)
    }
  }
  state[kFlags] |= kSync
  state.pendingcb++
  try {
    stream._final(done)
  } catch (err) {
    done(err)
  }
  state[kFlags] &= ~kSync
}

// `fromEnd`: called by end() itself, when 'finish' must not come before end() returns.
function maybeFinish(stream, state, fromEnd) {
  if (!readyToFinish(state)) return
  beginFinishing(stream, state)
  if (state.pendingcb !== 0) return
  if (fromEnd) {
    state.pendingcb++
    process.nextTick(finishAfterEnd, stream, state)
  } else if (readyToFinish(state)) {
    // 'prefinish' listeners may have changed the stream.
    state.pendingcb++
    emitFinish(stream, state)
  }
}

function finishAfterEnd(stream, state) {
  if (readyToFinish(state)) emitFinish(stream, state)
  else state.pendingcb--
}

function emitFinish(stream, state) {
  state.pendingcb--
  state[kFlags] |= kFinished
  const waiting = state[kEndCallbacks].splice(0)
  for (let i = 0; i < waiting.length; i++) waiting[i](null)
  stream.emit('finish')
  if ((state[kFlags] & kAutoDestroy) === 0) return
  // A Duplex goes only once its readable side has ended too (or has none).
  const readable = stream._readableState
  if (!readable || (readable.autoDestroy && (readable.endEmitted || readable.readable === false))) stream.destroy()
}

function stateField(name, fallback) {
  return {
    __proto__: null,
    get() {
      const state = this._writableState
      return state ? state[name] : fallback
    }
  }
}

const WritableProto = Writable.prototype
ObjectDefineProperties(WritableProto, {
  closed: stateField('closed', false),
  destroyed: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.destroyed : false
    },
    set(value) {
      if (this._writableState) this._writableState.destroyed = value
    }
  },
  writable: {
    __proto__: null,
    get() {
      const w = this._writableState
      return !!w && w.writable !== false && (w[kFlags] & kDestroyed) === 0 && !w.errored && (w[kFlags] & kEnding) === 0 && (w[kFlags] & kEnded) === 0
    },
    set(value) {
      if (this._writableState) this._writableState.writable = !!value
    }
  },
  writableFinished: stateField('finished', false),
  writableObjectMode: stateField('objectMode', false),
  writableBuffer: {
    __proto__: null,
    get() {
      return this._writableState && this._writableState.getBuffer()
    }
  },
  writableEnded: stateField('ending', false),
  writableNeedDrain: {
    __proto__: null,
    get() {
      const w = this._writableState
      return !!w && (w[kFlags] & kDestroyed) === 0 && (w[kFlags] & kEnding) === 0 && (w[kFlags] & kNeedDrain) !== 0
    }
  },
  writableHighWaterMark: {
    __proto__: null,
    get() {
      return this._writableState && this._writableState.highWaterMark
    }
  },
  writableCorked: stateField('corked', 0),
  writableLength: {
    __proto__: null,
    get() {
      return this._writableState && this._writableState.length
    }
  },
  errored: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._writableState ? this._writableState.errored : null
    }
  },
  writableAborted: {
    __proto__: null,
    enumerable: false,
    get() {
      const w = this._writableState
      return !!(w.writable !== false && ((w[kFlags] & kDestroyed) !== 0 || w.errored) && (w[kFlags] & kFinished) === 0)
    }
  }
})

const destroy = destroyImpl.destroy
Writable.prototype.destroy = function (err, cb) {
  const state = this._writableState
  // Queued writes and end() callbacks hear of it on the next tick.
  if ((state[kFlags] & kDestroyed) === 0 && (state.bufferedIndex < state.buffered.length || state[kEndCallbacks].length)) process.nextTick(failQueue, state)
  destroy.call(this, err, cb)
  return this
}
Writable.prototype._undestroy = destroyImpl.undestroy
Writable.prototype._destroy = function (err, cb) {
  cb(err)
}
Writable.prototype[EventEmitter.captureRejectionSymbol] = function (err) {
  this.destroy(err)
}

let webStreamsAdapters
function webStreams() {
  return webStreamsAdapters === undefined ? (webStreamsAdapters = require("internal:webstreams_adapters")) : webStreamsAdapters
}
Writable.fromWeb = function (writableStream, options) {
  return webStreams().newStreamWritableFromWritableStream(writableStream, options)
}
Writable.toWeb = function (streamWritable) {
  return webStreams().newWritableStreamFromStreamWritable(streamWritable)
}

export default moduleExports;
