var moduleExports = {};
// Functions of built-in code are not constructors: each constructor is made as script code.
var WritableState = require("internal:shared").constructorFor("WritableState", "options, stream, isDuplex", WritableStateInit, 14);
var Writable = require("internal:shared").constructorFor("Writable", "options", WritableInit, 5);
// Copyright Joyent, Inc. and other Node contributors.
//
// Permission is hereby granted, free of charge, to any person obtaining a
// copy of this software and associated documentation files (the
// "Software"), to deal in the Software without restriction, including
// without limitation the rights to use, copy, modify, merge, publish,
// distribute, sublicense, and/or sell copies of the Software, and to permit
// persons to whom the Software is furnished to do so, subject to the
// following conditions:
//
// The above copyright notice and this permission notice shall be included
// in all copies or substantial portions of the Software.
//
// THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
// OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
// MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN
// NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
// DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
// OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE
// USE OR OTHER DEALINGS IN THE SOFTWARE.

// A bit simpler than readable streams.
// Implement an async ._write(chunk, encoding, cb), and it'll handle all
// the drain event emission and buffering.


/* replacement start */


/* replacement end */

const {
  ArrayPrototypeSlice,
  Error,
  FunctionPrototypeSymbolHasInstance,
  ObjectDefineProperty,
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolHasInstance
} = require("internal:primordials")
moduleExports = Writable
Writable.WritableState = WritableState
const { EventEmitter: EE } = require("node:events")
const Stream = require("internal:streams/legacy").Stream
const { Buffer } = require("node:buffer")
const destroyImpl = require("internal:streams/destroy")
const { addAbortSignal } = require("internal:streams/add-abort-signal")
const { getHighWaterMark, getDefaultHighWaterMark, makeBitMapDescriptor } = require("internal:streams/state")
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
const kOnFinished = Symbol('kOnFinished')
const kObjectMode = 1 << 0
const kEnded = 1 << 1
const kConstructed = 1 << 2
const kSync = 1 << 3
const kErrorEmitted = 1 << 4
const kEmitClose = 1 << 5
const kAutoDestroy = 1 << 6
const kDestroyed = 1 << 7
const kClosed = 1 << 8
const kCloseEmitted = 1 << 9
const kFinalCalled = 1 << 10
const kNeedDrain = 1 << 11
const kEnding = 1 << 12
const kFinished = 1 << 13
const kDecodeStrings = 1 << 14
const kWriting = 1 << 15
const kBufferProcessing = 1 << 16
const kPrefinished = 1 << 17
const kAllBuffers = 1 << 18
const kAllNoop = 1 << 19
const kHasWritable = 1 << 20
const kWritable = 1 << 21

// The flags live in state.state, so the per-write paths test several in one step; the getters
// give the old fields to everything else.
ObjectDefineProperties(WritableState.prototype, {
  // Object stream flag to indicate whether or not this stream
  // contains buffers or objects.
  objectMode: makeBitMapDescriptor(kObjectMode),
  // if _final has been called.
  finalCalled: makeBitMapDescriptor(kFinalCalled),
  // drain event flag.
  needDrain: makeBitMapDescriptor(kNeedDrain),
  // At the start of calling end()
  ending: makeBitMapDescriptor(kEnding),
  // When end() has been called, and returned.
  ended: makeBitMapDescriptor(kEnded),
  // When 'finish' is emitted.
  finished: makeBitMapDescriptor(kFinished),
  // Has it been destroyed
  destroyed: makeBitMapDescriptor(kDestroyed),
  // Should we decode strings into buffers before passing to _write?
  // this is here so that some node-core streams can optimize string
  // handling at a lower level.
  decodeStrings: makeBitMapDescriptor(kDecodeStrings),
  // A flag to see when we're in the middle of a write.
  writing: makeBitMapDescriptor(kWriting),
  // A flag to be able to tell if the onwrite cb is called immediately,
  // or on a later tick.  We set this to true at first, because any
  // actions that shouldn't happen until "later" should generally also
  // not happen before the first write call.
  sync: makeBitMapDescriptor(kSync),
  // A flag to know if we're processing previously buffered items, which
  // may call the _write() callback in the same tick, so that we don't
  // end up in an overlapped onwrite situation.
  bufferProcessing: makeBitMapDescriptor(kBufferProcessing),
  // Stream is still being constructed and cannot be
  // destroyed until construction finished or failed.
  // Async construction is opt in, therefore we start as
  // constructed.
  constructed: makeBitMapDescriptor(kConstructed),
  // Emit prefinish if the only thing we're waiting for is _write cbs
  // This is relevant for synchronous Transform streams.
  prefinished: makeBitMapDescriptor(kPrefinished),
  // True if the error was already emitted and should not be thrown again.
  errorEmitted: makeBitMapDescriptor(kErrorEmitted),
  // Should close be emitted on destroy. Defaults to true.
  emitClose: makeBitMapDescriptor(kEmitClose),
  // Should .destroy() be called after 'finish' (and potentially 'end').
  autoDestroy: makeBitMapDescriptor(kAutoDestroy),
  // Indicates whether the stream has finished destroying.
  closed: makeBitMapDescriptor(kClosed),
  // True if close has been emitted or would have been emitted
  // depending on emitClose.
  closeEmitted: makeBitMapDescriptor(kCloseEmitted),
  allBuffers: makeBitMapDescriptor(kAllBuffers),
  allNoop: makeBitMapDescriptor(kAllNoop),
  // Unset (undefined) unless a Duplex turned its writable side off, or a user set it.
  writable: {
    __proto__: null,
    enumerable: false,
    get() {
      return (this.state & kHasWritable) !== 0 ? (this.state & kWritable) !== 0 : undefined
    },
    set(value) {
      if (value == null) this.state &= ~(kHasWritable | kWritable)
      else if (value) this.state |= kHasWritable | kWritable
      else this.state = (this.state | kHasWritable) & ~kWritable
    }
  }
})
// Duplex needs this module first, so it is required on the first construction and kept: a
// require per construction is a native call.
let Duplex
function lazyDuplex() {
  if (Duplex === undefined) Duplex = require("internal:streams/duplex")
  return Duplex
}
function WritableStateInit(options, stream, isDuplex) {
  // Duplex streams are both readable and writable, but share
  // the same options object.
  // However, some cases require setting options to different
  // values for the readable and the writable sides of the duplex stream,
  // e.g. options.readableObjectMode vs. options.writableObjectMode, etc.
  if (typeof isDuplex !== 'boolean') isDuplex = stream instanceof lazyDuplex()

  this.state = kSync | kConstructed | kEmitClose | kAutoDestroy | kDecodeStrings
  if (options && options.objectMode) this.state |= kObjectMode
  if (isDuplex && options && options.writableObjectMode) this.state |= kObjectMode

  // The point at which write() starts returning false
  // Note: 0 is a valid value, means that we always return false if
  // the entire buffer is not flushed immediately on write().
  this.highWaterMark = options
    ? getHighWaterMark(this, options, 'writableHighWaterMark', isDuplex)
    : getDefaultHighWaterMark(false)

  if (options && options.decodeStrings === false) this.state &= ~kDecodeStrings

  // Crypto is kind of old and crusty.  Historically, its default string
  // encoding is 'binary' so we have to make this configurable.
  // Everything else in the universe uses 'utf8', though.
  this.defaultEncoding = (options && options.defaultEncoding) || 'utf8'

  // Not an actual buffer we keep track of, but a measurement
  // of how much we're waiting to get pushed to some underlying
  // socket or file.
  this.length = 0

  // When true all writes will be buffered until .uncork() call.
  this.corked = 0

  // The callback that's passed to _write(chunk, cb).
  // A closure, not a bound function: calls through bound functions take a slow thunk per write.
  this.onwrite = (er) => onwrite(stream, er)

  // The callback that the user supplies to write(chunk, encoding, cb).
  this.writecb = null

  // The amount that is being written when _write is called.
  this.writelen = 0

  // Storage for data passed to the afterWrite() callback in case of
  // synchronous _write() completion.
  this.afterWriteTickInfo = null
  resetBuffer(this)

  // Number of pending user-supplied write callbacks
  // this must be 0 before 'finish' can be emitted.
  this.pendingcb = 0

  if (options && options.emitClose === false) this.state &= ~kEmitClose
  if (options && options.autoDestroy === false) this.state &= ~kAutoDestroy

  // Indicates whether the stream has errored. When true all write() calls
  // should return false. This is needed since when autoDestroy
  // is disabled we need a way to tell whether the stream has failed.
  this.errored = null
  this[kOnFinished] = []
}
function resetBuffer(state) {
  state.buffered = []
  state.bufferedIndex = 0
  state.state |= kAllBuffers | kAllNoop
}
WritableState.prototype.getBuffer = function getBuffer() {
  return ArrayPrototypeSlice(this.buffered, this.bufferedIndex)
}
ObjectDefineProperty(WritableState.prototype, 'bufferedRequestCount', {
  __proto__: null,
  get() {
    return this.buffered.length - this.bufferedIndex
  }
})
function WritableInit(options) {
  // Writable ctor is applied to Duplexes, too.
  // `realHasInstance` is necessary because using plain `instanceof`
  // would return false, as no `_writableState` property is attached.

  // Trying to use the custom `instanceof` for Writable here will also break the
  // Node.js LazyTransform implementation, which has a non-trivial getter for
  // `_writableState` that would lead to infinite recursion.

  // Checking for a Stream.Duplex instance is faster here instead of inside
  // the WritableState constructor, at least with V8 6.5.
  const isDuplex = this instanceof lazyDuplex()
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
  // construct() does nothing without _construct: then no closure is made for it.
  if (typeof this._construct === 'function') destroyImpl.construct(this, () => {
    const state = this._writableState
    if ((state.state & kWriting) === 0) {
      clearBuffer(this, state)
    }
    finishMaybe(this, state)
  })
}
ObjectDefineProperty(Writable, SymbolHasInstance, {
  __proto__: null,
  value: function (object) {
    if (FunctionPrototypeSymbolHasInstance(this, object)) return true
    if (this !== Writable) return false
    return object && object._writableState instanceof WritableState
  }
})

// Otherwise people can pipe Writable streams, which is just wrong.
Writable.prototype.pipe = function () {
  errorOrDestroy(this, ERR_STREAM_CANNOT_PIPE())
}
// The common write (a Buffer, or any object-mode chunk) stays in _write; other chunks and refused
// writes go through helpers so that _write stays small enough to be inlined.
function _write(stream, chunk, encoding, cb) {
  const state = stream._writableState
  const flags = state.state
  if (typeof encoding === 'function') {
    cb = encoding
    encoding = null
  }
  if (typeof cb !== 'function') cb = nop
  // An object-mode stream passes the encoding it was given (none stays none), as node's does.
  if ((flags & kObjectMode) === 0) {
    if (!encoding) encoding = state.defaultEncoding
    else if (encoding !== 'buffer' && !Buffer.isEncoding(encoding)) throw ERR_UNKNOWN_ENCODING(encoding)
    if (!(chunk instanceof Buffer)) return writeConverted(stream, state, chunk, encoding, cb)
    encoding = 'buffer'
  } else if (chunk === null) {
    throw ERR_STREAM_NULL_VALUES()
  }
  if ((flags & (kEnding | kDestroyed)) !== 0) return writeRefused(stream, state, cb)
  state.pendingcb++
  return writeOrBuffer(stream, state, chunk, encoding, cb)
}
function writeConverted(stream, state, chunk, encoding, cb) {
  if (chunk === null) {
    throw ERR_STREAM_NULL_VALUES()
  } else if (typeof chunk === 'string') {
    if ((state.state & kDecodeStrings) !== 0) {
      chunk = Buffer.from(chunk, encoding)
      encoding = 'buffer'
    }
  } else if (Stream._isArrayBufferView(chunk)) {
    chunk = Stream._uint8ArrayToBuffer(chunk)
    encoding = 'buffer'
  } else {
    throw ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'TypedArray', 'DataView'], chunk)
  }
  if ((state.state & (kEnding | kDestroyed)) !== 0) return writeRefused(stream, state, cb)
  state.pendingcb++
  return writeOrBuffer(stream, state, chunk, encoding, cb)
}
function writeRefused(stream, state, cb) {
  const err = (state.state & kEnding) !== 0 ? ERR_STREAM_WRITE_AFTER_END() : ERR_STREAM_DESTROYED('write')
  process.nextTick(cb, err)
  errorOrDestroy(stream, err, true)
  return err
}
Writable.prototype.write = function (chunk, encoding, cb) {
  return _write(this, chunk, encoding, cb) === true
}
Writable.prototype.cork = function () {
  this._writableState.corked++
}
Writable.prototype.uncork = function () {
  const state = this._writableState
  if (state.corked) {
    state.corked--
    if ((state.state & kWriting) === 0) clearBuffer(this, state)
  }
}
Writable.prototype.setDefaultEncoding = function setDefaultEncoding(encoding) {
  // node::ParseEncoding() requires lower case.
  if (typeof encoding === 'string') encoding = StringPrototypeToLowerCase(encoding)
  if (!Buffer.isEncoding(encoding)) throw ERR_UNKNOWN_ENCODING(encoding)
  this._writableState.defaultEncoding = encoding
  return this
}

// If we're already writing something, then just put this
// in the queue, and wait our turn.  Otherwise, call _write
// If we return false, then we need a drain event, so set that flag.
// Apart from writeOrBuffer, which then stays small enough to be inlined into write.
function bufferWrite(state, chunk, encoding, callback) {
  state.buffered.push({
    chunk,
    encoding,
    callback
  })
  if (encoding !== 'buffer') state.state &= ~kAllBuffers
  if (callback !== nop) state.state &= ~kAllNoop
}
function writeOrBuffer(stream, state, chunk, encoding, callback) {
  const flags = state.state
  const len = (flags & kObjectMode) !== 0 ? 1 : chunk.length
  state.length += len

  if ((flags & (kWriting | kConstructed)) !== kConstructed || state.corked || state.errored) {
    bufferWrite(state, chunk, encoding, callback)
  } else {
    state.writelen = len
    state.writecb = callback
    state.state = flags | (kWriting | kSync)
    stream._write(chunk, encoding, state.onwrite)
    state.state &= ~kSync
  }

  // Measured after the write: one that completed synchronously leaves room, and then no
  // 'drain' is owed. A needDrain already set is never reset here.
  if (!(state.length < state.highWaterMark) && state.length !== 0) {
    state.state |= kNeedDrain
    return false
  }
  // Return false if errored or destroyed in order to break
  // any synchronous while(stream.write(data)) loops.
  return !state.errored && (state.state & kDestroyed) === 0
}
function doWrite(stream, state, writev, len, chunk, encoding, cb) {
  state.writelen = len
  state.writecb = cb
  const flags = state.state | (kWriting | kSync)
  state.state = flags
  if ((flags & kDestroyed) !== 0) state.onwrite(ERR_STREAM_DESTROYED('write'))
  else if (writev) stream._writev(chunk, state.onwrite)
  else stream._write(chunk, encoding, state.onwrite)
  state.state &= ~kSync
}
function onwriteError(stream, state, er, cb) {
  --state.pendingcb
  cb(er)
  // Ensure callbacks are invoked even when autoDestroy is
  // not enabled. Passing `er` here doesn't make sense since
  // it's related to one specific write, not to the buffered
  // writes.
  errorBuffer(state)
  // This can emit error, but error must always follow cb.
  errorOrDestroy(stream, er)
}
// The failure and the first write of a tick go through helpers, so that onwrite stays small.
function onwrite(stream, er) {
  const state = stream._writableState
  const flags = state.state
  const cb = state.writecb
  if (typeof cb !== 'function') {
    errorOrDestroy(stream, ERR_MULTIPLE_CALLBACK())
    return
  }
  state.state = flags & ~kWriting
  state.writecb = null
  state.length -= state.writelen
  state.writelen = 0
  if (er) {
    onwriteFailed(stream, state, er, flags, cb)
    return
  }
  if (state.buffered.length > state.bufferedIndex) {
    clearBuffer(stream, state)
  }
  if ((flags & kSync) !== 0) {
    // It is a common case that the callback passed to .write() is always
    // the same. In that case, we do not schedule a new nextTick(), but
    // rather just increase a counter, to improve performance and avoid
    // memory allocations.
    const info = state.afterWriteTickInfo
    if (info !== null && info.cb === cb) {
      info.count++
    } else {
      scheduleAfterWrite(stream, state, cb)
    }
  } else {
    afterWrite(stream, state, 1, cb)
  }
}
function scheduleAfterWrite(stream, state, cb) {
  state.afterWriteTickInfo = {
    count: 1,
    cb,
    stream,
    state
  }
  process.nextTick(afterWriteTick, state.afterWriteTickInfo)
}
function onwriteFailed(stream, state, er, flags, cb) {
  // Avoid V8 leak, https://github.com/nodejs/node/pull/34103#issuecomment-652002364
  er.stack // eslint-disable-line no-unused-expressions

  if (!state.errored) {
    state.errored = er
  }

  // In case of duplex streams we need to notify the readable side of the
  // error.
  if (stream._readableState && !stream._readableState.errored) {
    stream._readableState.errored = er
  }
  if ((flags & kSync) !== 0) {
    process.nextTick(onwriteError, stream, state, er, cb)
  } else {
    onwriteError(stream, state, er, cb)
  }
}
function afterWriteTick({ stream, state, count, cb }) {
  state.afterWriteTickInfo = null
  return afterWrite(stream, state, count, cb)
}
function afterWrite(stream, state, count, cb) {
  if ((state.state & (kEnding | kNeedDrain)) === kNeedDrain && state.length === 0 && !stream.destroyed) {
    state.state &= ~kNeedDrain
    stream.emit('drain')
  }
  while (count-- > 0) {
    state.pendingcb--
    cb(null)
  }
  if ((state.state & kDestroyed) !== 0) {
    errorBuffer(state)
  }
  finishMaybe(stream, state)
}

// If there's something in the buffer waiting, then invoke callbacks.
function errorBuffer(state) {
  if ((state.state & kWriting) !== 0) {
    return
  }
  for (let n = state.bufferedIndex; n < state.buffered.length; ++n) {
    var _state$errored
    const { chunk, callback } = state.buffered[n]
    const len = (state.state & kObjectMode) !== 0 ? 1 : chunk.length
    state.length -= len
    callback(
      (_state$errored = state.errored) !== null && _state$errored !== undefined
        ? _state$errored
        : ERR_STREAM_DESTROYED('write')
    )
  }
  const onfinishCallbacks = state[kOnFinished].splice(0)
  for (let i = 0; i < onfinishCallbacks.length; i++) {
    var _state$errored2
    onfinishCallbacks[i](
      (_state$errored2 = state.errored) !== null && _state$errored2 !== undefined
        ? _state$errored2
        : ERR_STREAM_DESTROYED('end')
    )
  }
  resetBuffer(state)
}

// If there's something in the buffer waiting, then process it.
function clearBuffer(stream, state) {
  const flags = state.state
  if (state.corked || (flags & (kBufferProcessing | kDestroyed | kConstructed)) !== kConstructed) {
    return
  }
  const { buffered, bufferedIndex } = state
  const bufferedLength = buffered.length - bufferedIndex
  if (!bufferedLength) {
    return
  }
  let i = bufferedIndex
  state.state = flags | kBufferProcessing
  if (bufferedLength > 1 && stream._writev) {
    state.pendingcb -= bufferedLength - 1
    const callback = (flags & kAllNoop) !== 0
      ? nop
      : (err) => {
          for (let n = i; n < buffered.length; ++n) {
            buffered[n].callback(err)
          }
        }
    // Make a copy of `buffered` if it's going to be used by `callback` above,
    // since `doWrite` will mutate the array.
    const chunks = (flags & kAllNoop) !== 0 && i === 0 ? buffered : ArrayPrototypeSlice(buffered, i)
    chunks.allBuffers = (flags & kAllBuffers) !== 0
    doWrite(stream, state, true, state.length, chunks, '', callback)
    resetBuffer(state)
  } else {
    do {
      const { chunk, encoding, callback } = buffered[i]
      buffered[i++] = null
      const len = (flags & kObjectMode) !== 0 ? 1 : chunk.length
      doWrite(stream, state, false, len, chunk, encoding, callback)
    } while (i < buffered.length && (state.state & kWriting) === 0)
    if (i === buffered.length) {
      resetBuffer(state)
    } else if (i > 256) {
      buffered.splice(0, i)
      state.bufferedIndex = 0
    } else {
      state.bufferedIndex = i
    }
  }
  state.state &= ~kBufferProcessing
}
Writable.prototype._write = function (chunk, encoding, cb) {
  if (this._writev) {
    this._writev(
      [
        {
          chunk,
          encoding
        }
      ],
      cb
    )
  } else {
    throw ERR_METHOD_NOT_IMPLEMENTED('_write()')
  }
}
Writable.prototype._writev = null
Writable.prototype.end = function (chunk, encoding, cb) {
  const state = this._writableState
  if (typeof chunk === 'function') {
    cb = chunk
    chunk = null
    encoding = null
  } else if (typeof encoding === 'function') {
    cb = encoding
    encoding = null
  }
  let err
  if (chunk !== null && chunk !== undefined) {
    const ret = _write(this, chunk, encoding)
    if (ret instanceof Error) {
      err = ret
    }
  }

  // .end() fully uncorks.
  if (state.corked) {
    state.corked = 1
    this.uncork()
  }
  if (err) {
    // Do nothing...
  } else if (!state.errored && (state.state & kEnding) === 0) {
    // This is forgiving in terms of unnecessary calls to end() and can hide
    // logic errors. However, usually such errors are harmless and causing a
    // hard error can be disproportionately destructive. It is not always
    // trivial for the user to determine whether end() needs to be called
    // or not.

    state.state |= kEnding
    finishMaybe(this, state, true)
    state.state |= kEnded
  } else if ((state.state & kFinished) !== 0) {
    err = ERR_STREAM_ALREADY_FINISHED('end')
  } else if ((state.state & kDestroyed) !== 0) {
    err = ERR_STREAM_DESTROYED('end')
  }
  if (typeof cb === 'function') {
    if (err || (state.state & kFinished) !== 0) {
      process.nextTick(cb, err)
    } else {
      state[kOnFinished].push(cb)
    }
  }
  return this
}
function needFinish(state) {
  return (
    (state.state & (kEnding | kDestroyed | kConstructed | kFinished | kWriting | kErrorEmitted | kCloseEmitted)) ===
      (kEnding | kConstructed) &&
    state.length === 0 &&
    !state.errored &&
    state.buffered.length === 0
  )
}
function callFinal(stream, state) {
  let called = false
  function onFinish(err) {
    if (called) {
      errorOrDestroy(stream, err !== null && err !== undefined ? err : ERR_MULTIPLE_CALLBACK())
      return
    }
    called = true
    state.pendingcb--
    if (err) {
      const onfinishCallbacks = state[kOnFinished].splice(0)
      for (let i = 0; i < onfinishCallbacks.length; i++) {
        onfinishCallbacks[i](err)
      }
      errorOrDestroy(stream, err, (state.state & kSync) !== 0)
    } else if (needFinish(state)) {
      state.state |= kPrefinished
      stream.emit('prefinish')
      // Backwards compat. Don't check state.sync here.
      // Some streams assume 'finish' will be emitted
      // asynchronously relative to _final callback.
      state.pendingcb++
      process.nextTick(finish, stream, state)
    }
  }
  state.state |= kSync
  state.pendingcb++
  try {
    stream._final(onFinish)
  } catch (err) {
    onFinish(err)
  }
  state.state &= ~kSync
}
function prefinish(stream, state) {
  if ((state.state & (kPrefinished | kFinalCalled)) === 0) {
    if (typeof stream._final === 'function' && (state.state & kDestroyed) === 0) {
      state.state |= kFinalCalled
      callFinal(stream, state)
    } else {
      // finalCalled too, as node's: no _final is still past that step.
      state.state |= kFinalCalled | kPrefinished
      stream.emit('prefinish')
    }
  }
}
function finishMaybe(stream, state, sync) {
  if (needFinish(state)) {
    prefinish(stream, state)
    if (state.pendingcb === 0) {
      if (sync) {
        state.pendingcb++
        process.nextTick(
          (stream, state) => {
            if (needFinish(state)) {
              finish(stream, state)
            } else {
              state.pendingcb--
            }
          },
          stream,
          state
        )
      } else if (needFinish(state)) {
        state.pendingcb++
        finish(stream, state)
      }
    }
  }
}
function finish(stream, state) {
  state.pendingcb--
  state.state |= kFinished
  const onfinishCallbacks = state[kOnFinished].splice(0)
  for (let i = 0; i < onfinishCallbacks.length; i++) {
    onfinishCallbacks[i](null)
  }
  stream.emit('finish')
  if ((state.state & kAutoDestroy) !== 0) {
    // In case of duplex streams we need a way to detect
    // if the readable side is ready for autoDestroy as well.
    const rState = stream._readableState
    const autoDestroy =
      !rState ||
      (rState.autoDestroy &&
        // We don't expect the readable to ever 'end'
        // if readable is explicitly set to false.
        (rState.endEmitted || rState.readable === false))
    if (autoDestroy) {
      stream.destroy()
    }
  }
}
ObjectDefineProperties(Writable.prototype, {
  closed: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.closed : false
    }
  },
  destroyed: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.destroyed : false
    },
    set(value) {
      // Backward compatibility, the user is explicitly managing destroyed.
      if (this._writableState) {
        this._writableState.destroyed = value
      }
    }
  },
  writable: {
    __proto__: null,
    get() {
      const w = this._writableState
      // w.writable === false means that this is part of a Duplex stream
      // where the writable side was disabled upon construction.
      // Compat. The user might manually disable writable side through
      // deprecated setter.
      return !!w && w.writable !== false && !w.destroyed && !w.errored && !w.ending && !w.ended
    },
    set(val) {
      // Backwards compatible.
      if (this._writableState) {
        this._writableState.writable = !!val
      }
    }
  },
  writableFinished: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.finished : false
    }
  },
  writableObjectMode: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.objectMode : false
    }
  },
  writableBuffer: {
    __proto__: null,
    get() {
      return this._writableState && this._writableState.getBuffer()
    }
  },
  writableEnded: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.ending : false
    }
  },
  writableNeedDrain: {
    __proto__: null,
    get() {
      const wState = this._writableState
      if (!wState) return false
      return !wState.destroyed && !wState.ending && wState.needDrain
    }
  },
  writableHighWaterMark: {
    __proto__: null,
    get() {
      return this._writableState && this._writableState.highWaterMark
    }
  },
  writableCorked: {
    __proto__: null,
    get() {
      return this._writableState ? this._writableState.corked : 0
    }
  },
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
    get: function () {
      return !!(
        this._writableState.writable !== false &&
        (this._writableState.destroyed || this._writableState.errored) &&
        !this._writableState.finished
      )
    }
  }
})
const destroy = destroyImpl.destroy
Writable.prototype.destroy = function (err, cb) {
  const state = this._writableState

  // Invoke pending callbacks.
  if ((state.state & kDestroyed) === 0 && (state.bufferedIndex < state.buffered.length || state[kOnFinished].length)) {
    process.nextTick(errorBuffer, state)
  }
  destroy.call(this, err, cb)
  return this
}
Writable.prototype._undestroy = destroyImpl.undestroy
Writable.prototype._destroy = function (err, cb) {
  cb(err)
}
Writable.prototype[EE.captureRejectionSymbol] = function (err) {
  this.destroy(err)
}
let webStreamsAdapters

// Lazy to avoid circular references
function lazyWebStreams() {
  if (webStreamsAdapters === undefined) webStreamsAdapters = require("internal:webstreams_adapters")
  return webStreamsAdapters
}
Writable.fromWeb = function (writableStream, options) {
  return lazyWebStreams().newStreamWritableFromWritableStream(writableStream, options)
}
Writable.toWeb = function (streamWritable) {
  return lazyWebStreams().newWritableStreamFromStreamWritable(streamWritable)
}

export default moduleExports;
