var moduleExports = {};
// node:stream's Readable: a source filled by push() from _read, read in one of three ways that
// can follow each other (paused read() calls driven by 'readable', flowing 'data' events, pipe),
// with highWaterMark as the point where _read stops being asked for more.
//
// When things happen is part of the contract, as node documents it and npm code relies on:
// 'readable' and the first read of a resumed stream come a tick later, a chunk pushed while a
// flowing stream's queue is empty (and not from inside _read's own call) goes straight out as
// 'data', 'end' comes a tick after the last chunk is taken, and reads ahead of demand are topped
// up on a later tick.

// Functions of built-in code are not constructors: each constructor is made as script code.
var ReadableState = require("internal:shared").constructorFor("ReadableState", "options, stream, isDuplex", initReadableState, 40);
var Readable = require("internal:shared").constructorFor("Readable", "options", initReadable, 5);

const { NumberIsInteger, NumberParseInt, ObjectDefineProperties, ObjectKeys, ObjectSetPrototypeOf, Promise, SafeSet, SymbolAsyncDispose, SymbolAsyncIterator, Symbol, TypedArrayPrototypeSet, Uint8Array } = require("internal:primordials")
moduleExports = Readable
Readable.ReadableState = ReadableState
const { EventEmitter } = require("node:events")
const { Stream, prependListener } = require("internal:streams/legacy")
const { Buffer } = require("node:buffer")
const { addAbortSignal } = require("internal:streams/add-abort-signal")
const eos = require("internal:streams/end-of-stream")
const destroyImpl = require("internal:streams/destroy")
const { getHighWaterMark, getDefaultHighWaterMark, defineFlags } = require("internal:streams/state")
const {
  aggregateTwoErrors,
  codes: { ERR_INVALID_ARG_TYPE, ERR_METHOD_NOT_IMPLEMENTED, ERR_OUT_OF_RANGE, ERR_STREAM_PUSH_AFTER_EOF, ERR_STREAM_UNSHIFT_AFTER_END_EVENT, ERR_UNKNOWN_ENCODING },
  AbortError
} = require("internal:shared")
const { validateObject } = require("internal:validators")
const from = require("internal:streams/from")
const { errorOrDestroy } = destroyImpl
// NODE_DEBUG=stream prints node's own trace lines. NODE_DEBUG is read once, when streams load (as
// node reads it at start-up), so a section that is off costs a branch per chunk, not a call.
let debug = require("internal:shared").debuglog('stream', (fn) => {
  debug = fn
})
const debugging = process.env.NODE_DEBUG ? require("node:util").debuglog('stream').enabled : false
ObjectSetPrototypeOf(Readable.prototype, Stream.prototype)
ObjectSetPrototypeOf(Readable, Stream)

// pause()'s own mark, apart from `flowing` (which 'readable' listeners also change).
const kPaused = Symbol('kPaused')
function nop() {}

// The chunks waiting to be read are state.buffer[state.bufferIndex..], as node keeps them: the
// taken front is only skipped by the index, and the array is emptied (not replaced) once all is
// taken, so a queue that fills and drains all the time allocates nothing. state.length counts
// bytes (or objects), not chunks.
function queuedChunks(state) {
  return state.buffer.length - state.bufferIndex
}

function queueFront(state, chunk) {
  if (state.bufferIndex > 0) state.buffer[--state.bufferIndex] = chunk
  else state.buffer.unshift(chunk)
}

function queueShift(state) {
  const buffer = state.buffer
  const at = state.bufferIndex
  const chunk = buffer[at]
  if (at + 1 === buffer.length) {
    buffer.length = 0
    state.bufferIndex = 0
  } else {
    buffer[at] = null
    state.bufferIndex = at + 1
    // A queue that never empties moves its live part down now and then.
    // Popping the moved tail keeps the array's storage; cutting its length would shrink it,
    // only for it to grow again.
    if (at >= 1024 && at * 2 >= buffer.length) {
      buffer.copyWithin(0, at + 1)
      for (let k = 0; k <= at; k++) buffer.pop()
      state.bufferIndex = 0
    }
  }
  return chunk
}

function queueClear(state) {
  state.buffer.length = 0
  state.bufferIndex = 0
}

// All that is queued as one string (decoded chunks) or one buffer of `size` bytes.
function queueJoin(state) {
  const buffer = state.buffer
  let text = ''
  for (let i = state.bufferIndex; i < buffer.length; i++) text += buffer[i]
  return text
}

function queueConcat(state, size) {
  const buffer = state.buffer
  const out = Buffer.allocUnsafe(size >>> 0)
  let at = 0
  for (let i = state.bufferIndex; i < buffer.length; i++) {
    TypedArrayPrototypeSet(out, buffer[i], at)
    at += buffer[i].length
  }
  return out
}

// The first `n` bytes (or characters, for strings) off the front; n is less than the total.
function queueTake(state, n, strings) {
  const buffer = state.buffer
  const front = buffer[state.bufferIndex]
  if (n < front.length) {
    buffer[state.bufferIndex] = front.slice(n)
    return front.slice(0, n)
  }
  if (n === front.length) return queueShift(state)
  let text = ''
  const bytes = strings ? null : Buffer.allocUnsafe(n)
  let got = 0
  while (got < n) {
    const chunk = buffer[state.bufferIndex]
    const want = n - got
    if (chunk.length <= want) {
      if (strings) text += chunk
      else TypedArrayPrototypeSet(bytes, chunk, got)
      got += chunk.length
      queueShift(state)
    } else {
      if (strings) text += chunk.slice(0, want)
      else TypedArrayPrototypeSet(bytes, new Uint8Array(chunk.buffer, chunk.byteOffset, want), got)
      buffer[state.bufferIndex] = chunk.slice(want)
      got = n
    }
  }
  return strings ? text : bytes
}

let Duplex
function duplexClass() {
  return Duplex === undefined ? (Duplex = require("internal:streams/duplex")) : Duplex
}

let StringDecoder
function newDecoder(encoding) {
  if (StringDecoder === undefined) StringDecoder = require("node:string_decoder").StringDecoder
  return new StringDecoder(encoding)
}

// Every field is set here, in one order, so that all states share one shape. `readable` stays
// unset unless a Duplex turns its readable side off or a user sets it.
const kFlags = Symbol('kState')
// The state's yes/no fields, one bit each of state[kFlags]; internal code tests the bits, users
// see accessors of the same names. ended: push(null) was seen; endEmitted: 'end' went out;
// reading: a _read was asked for and has not pushed yet; sync: _read runs on this stack, so a
// push from it does not emit 'data' in place.
const kObjectMode = 1 << 0
const kEnded = 1 << 1
const kEndEmitted = 1 << 2
const kReading = 1 << 3
const kConstructed = 1 << 4
const kSync = 1 << 5
const kNeedReadable = 1 << 6
const kEmittedReadable = 1 << 7
const kReadableListening = 1 << 8
const kResumeScheduled = 1 << 9
const kErrorEmitted = 1 << 10
const kEmitClose = 1 << 11
const kAutoDestroy = 1 << 12
const kDestroyed = 1 << 13
const kClosed = 1 << 14
const kCloseEmitted = 1 << 15
const kMultiAwaitDrain = 1 << 16
const kReadingMore = 1 << 17
const kDataEmitted = 1 << 18
defineFlags(ReadableState.prototype, kFlags, [
  'objectMode', 'ended', 'endEmitted', 'reading', 'constructed', 'sync', 'needReadable',
  'emittedReadable', 'readableListening', 'resumeScheduled', 'errorEmitted', 'emitClose', 'autoDestroy',
  'destroyed', 'closed', 'closeEmitted', 'multiAwaitDrain', 'readingMore', 'dataEmitted'
])

function setFlag(state, bit, on) {
  if (on) state[kFlags] |= bit
  else state[kFlags] &= ~bit
}

// Every field is set here, in one order, so that all states share one shape.
function initReadableState(options, stream, isDuplex) {
  if (typeof isDuplex !== 'boolean') isDuplex = stream instanceof duplexClass()
  let flags = kConstructed | kSync
  if (options && (options.objectMode || (isDuplex && options.readableObjectMode))) flags |= kObjectMode
  if (!(options && options.emitClose === false)) flags |= kEmitClose
  if (!(options && options.autoDestroy === false)) flags |= kAutoDestroy
  this[kFlags] = flags
  this.highWaterMark = options ? getHighWaterMark(this, options, 'readableHighWaterMark', isDuplex) : getDefaultHighWaterMark(false)
  this.buffer = []
  this.bufferIndex = 0
  // Bytes (or objects) queued.
  this.length = 0
  this.pipes = []
  // null: no reader chose a mode yet; true: 'data' flows; false: paused or read by 'readable'.
  this.flowing = null
  this.errored = null
  this.defaultEncoding = (options && options.defaultEncoding) || 'utf8'
  if (this.defaultEncoding !== 'utf8' && !Buffer.isEncoding(this.defaultEncoding)) throw ERR_UNKNOWN_ENCODING(this.defaultEncoding)
  // The pipe destinations a false write() is waiting on: one stream, or a set once there are two pipes.
  this.awaitDrainWriters = null
  this.decoder = null
  this.encoding = null
  this[kPaused] = null
  if (options && options.encoding) {
    this.decoder = newDecoder(options.encoding)
    this.encoding = options.encoding
  }
}

function initReadable(options) {
  if (!(this instanceof Readable)) return new Readable(options)
  const isDuplex = this instanceof duplexClass()
  this._readableState = new ReadableState(options, this, isDuplex)
  if (options) {
    if (typeof options.read === 'function') this._read = options.read
    if (typeof options.destroy === 'function') this._destroy = options.destroy
    if (typeof options.construct === 'function') this._construct = options.construct
    // A Duplex takes its signal in Writable's half.
    if (options.signal && !isDuplex) addAbortSignal(options.signal, this)
  }
  Stream.call(this, options)
  if (typeof this._construct === 'function')
    destroyImpl.construct(this, () => {
      if (this._readableState.needReadable) scheduleReadMore(this, this._readableState)
    })
}

Readable.prototype.destroy = destroyImpl.destroy
Readable.prototype._undestroy = destroyImpl.undestroy
Readable.prototype._destroy = function (err, cb) {
  cb(err)
}
Readable.prototype[EventEmitter.captureRejectionSymbol] = function (err) {
  this.destroy(err)
}
Readable.prototype[SymbolAsyncDispose] = function () {
  let error
  if (!this.destroyed) {
    error = this.readableEnded ? null : new AbortError()
    this.destroy(error)
  }
  return new Promise((resolve, reject) => eos(this, (err) => (err && err !== error ? reject(err) : resolve(null))))
}

// Whether the producer may go on: not ended and below highWaterMark (an empty queue always may).
function wantsMore(state) {
  return (state[kFlags] & kEnded) === 0 && (state.length < state.highWaterMark || state.length === 0)
}

Readable.prototype.push = function push(chunk, encoding) {
  if (debugging) debug('push', chunk)
  const state = this._readableState
  // The common push: a non-empty Buffer, or any object in object mode, onto a live stream.
  if (
    state.decoder === null &&
    (state[kFlags] & (kEnded | kDestroyed)) === 0 &&
    !state.errored &&
    ((state[kFlags] & kObjectMode) !== 0 ? chunk !== null : chunk instanceof Buffer && chunk.length > 0)
  ) {
    state[kFlags] &= ~kReading
    takeChunk(this, state, chunk, false)
    return wantsMore(state)
  }
  return addAnyChunk(this, state, chunk, encoding, false)
}

Readable.prototype.unshift = function unshift(chunk, encoding) {
  if (debugging) debug('unshift', chunk)
  return addAnyChunk(this, this._readableState, chunk, encoding, true)
}

// Typed arrays and DataViews are taken as bytes (Stream's hook, which tests may replace).
function isByteView(chunk) {
  return Stream._isArrayBufferView(chunk)
}

function addAnyChunk(stream, state, chunk, encoding, front) {
  if ((state[kFlags] & kObjectMode) === 0) {
    if (typeof chunk === 'string') {
      encoding = encoding || state.defaultEncoding
      if (state.encoding !== encoding) {
        // An unshifted string goes back as text in the stream's own encoding.
        if (front && state.encoding) {
          chunk = Buffer.from(chunk, encoding).toString(state.encoding)
        } else {
          chunk = Buffer.from(chunk, encoding)
          encoding = ''
        }
      }
    } else if (chunk instanceof Buffer) {
      encoding = ''
    } else if (isByteView(chunk)) {
      chunk = Stream._uint8ArrayToBuffer(chunk)
      encoding = ''
    } else if (chunk != null) {
      errorOrDestroy(stream, ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'TypedArray', 'DataView'], chunk))
      return false
    }
  }
  if (chunk === null) {
    state[kFlags] &= ~kReading
    onEnd(stream, state)
  } else if ((state[kFlags] & kObjectMode) !== 0 || (chunk && chunk.length > 0)) {
    if (front) {
      if ((state[kFlags] & kEndEmitted) !== 0) errorOrDestroy(stream, ERR_STREAM_UNSHIFT_AFTER_END_EVENT())
      else if ((state[kFlags] & kDestroyed) !== 0 || state.errored) return false
      else takeChunk(stream, state, chunk, true)
    } else if ((state[kFlags] & kEnded) !== 0) {
      errorOrDestroy(stream, ERR_STREAM_PUSH_AFTER_EOF())
    } else if ((state[kFlags] & kDestroyed) !== 0 || state.errored) {
      return false
    } else {
      state[kFlags] &= ~kReading
      if (state.decoder && !encoding) {
        chunk = state.decoder.write(chunk)
        if ((state[kFlags] & kObjectMode) !== 0 || chunk.length !== 0) takeChunk(stream, state, chunk, false)
        else scheduleReadMore(stream, state)
      } else {
        takeChunk(stream, state, chunk, false)
      }
    }
  } else if (!front) {
    // An empty push ends the read that asked for it, nothing more.
    state[kFlags] &= ~kReading
    scheduleReadMore(stream, state)
  }
  return wantsMore(state)
}

function clearAwaitDrain(state) {
  if ((state[kFlags] & kMultiAwaitDrain) !== 0) state.awaitDrainWriters.clear()
  else state.awaitDrainWriters = null
}

// Each step its own short function: every push runs one of them.
function takeChunk(stream, state, chunk, front) {
  if (state.flowing && state.length === 0 && (state[kFlags] & kSync) === 0 && hasDataListener(stream)) emitChunk(stream, state, chunk)
  else queueChunk(stream, state, chunk, front)
  // Tested here as well: a push while the read-ahead is already due skips the call.
  if ((state[kFlags] & (kReadingMore | kConstructed)) === kConstructed) scheduleReadMore(stream, state)
}

// The emitter keeps a type's key only while it has listeners, so an emitter whose listenerCount is
// EventEmitter's own is answered by the key itself: a call and a count less on every push.
const emitterListenerCount = EventEmitter.prototype.listenerCount
function hasDataListener(stream) {
  if (stream.listenerCount !== emitterListenerCount) return stream.listenerCount('data') > 0
  const listeners = stream._events?.data
  return listeners !== undefined && (typeof listeners === 'function' || listeners.length > 0)
}

function emitChunk(stream, state, chunk) {
  clearAwaitDrain(state)
  state[kFlags] |= kDataEmitted
  stream.emit('data', chunk)
}

function queueChunk(stream, state, chunk, front) {
  state.length += (state[kFlags] & kObjectMode) !== 0 ? 1 : chunk.length
  if (front) queueFront(state, chunk)
  else state.buffer.push(chunk)
  if ((state[kFlags] & kNeedReadable) !== 0) scheduleReadable(stream)
}

// push(null): what a decoder still holds is queued, then readers learn of the end.
function onEnd(stream, state) {
  if (debugging) debug('onEofChunk')
  if ((state[kFlags] & kEnded) !== 0) return
  if (state.decoder) {
    const rest = state.decoder.end()
    if (rest && rest.length) {
      state.buffer.push(rest)
      state.length += (state[kFlags] & kObjectMode) !== 0 ? 1 : rest.length
    }
  }
  state[kFlags] |= kEnded
  if ((state[kFlags] & kSync) !== 0) {
    scheduleReadable(stream)
  } else {
    state[kFlags] &= ~kNeedReadable
    state[kFlags] |= kEmittedReadable
    emitReadableNow(stream)
  }
}

Readable.prototype.isPaused = function isPaused() {
  const state = this._readableState
  return state[kPaused] === true || state.flowing === false
}

Readable.prototype.setEncoding = function setEncoding(encoding) {
  const state = this._readableState
  const decoder = newDecoder(encoding)
  state.decoder = decoder
  state.encoding = decoder.encoding
  // What is queued already is decoded now, as one string.
  let text = ''
  const buffer = state.buffer
  for (let i = state.bufferIndex; i < buffer.length; i++) text += decoder.write(buffer[i])
  queueClear(state)
  if (text !== '') buffer.push(text)
  state.length = text.length
  return this
}

// A read(n) above highWaterMark raises it to the next power of two, up to 1 GiB.
function raisedHighWaterMark(n) {
  if (n > 0x40000000) throw ERR_OUT_OF_RANGE('size', '<= 1GiB', n)
  let mark = 1
  while (mark < n) mark *= 2
  return mark
}

// How much read(n) can hand out now: 0 if nothing, one object in object mode, the first chunk
// of a flowing stream (or all of a paused one) for read(), n if it is there (or all once ended).
function readableAmount(n, state) {
  if (n <= 0 || (state.length === 0 && (state[kFlags] & kEnded) !== 0)) return 0
  if ((state[kFlags] & kObjectMode) !== 0) return 1
  if (n !== n) return state.flowing && state.length ? state.buffer[state.bufferIndex].length : state.length
  if (n <= state.length) return n
  return (state[kFlags] & kEnded) !== 0 ? state.length : 0
}

// read() with no size is what flow() and iterators call for every chunk: it keeps to a short
// function of its own, so that the compilers take it up early; a size, read(0) and the trace lines
// go through readSized.
Readable.prototype.read = function read(n) {
  const state = this._readableState
  if (n === undefined && !debugging) return readNext(this, state)
  return readSized(this, state, n)
}

function readNext(stream, state) {
  state[kFlags] &= ~kEmittedReadable
  let n = nextAmount(state)
  if (n === 0 && (state[kFlags] & kEnded) !== 0) {
    if (state.length === 0) endReadable(stream)
    return null
  }
  if (wantsRead(state, n)) {
    callRead(stream, state)
    // A _read that pushed at once may have made more readable.
    if ((state[kFlags] & kReading) === 0) n = nextAmount(state)
  }
  return handOut(stream, state, n, NaN)
}

// readableAmount for read() with no size.
function nextAmount(state) {
  if (state.length === 0) return (state[kFlags] & (kEnded | kObjectMode)) === kObjectMode ? 1 : 0
  if ((state[kFlags] & kObjectMode) !== 0) return 1
  return state.flowing ? state.buffer[state.bufferIndex].length : state.length
}

function readSized(stream, state, n) {
  if (debugging) debug('read', n)
  n = n === undefined ? NaN : NumberIsInteger(n) ? n : NumberParseInt(n, 10)
  const asked = n
  if (n > state.highWaterMark) state.highWaterMark = raisedHighWaterMark(n)
  if (n !== 0) state[kFlags] &= ~kEmittedReadable

  // read(0) with enough queued (or at the end) only wakes the readers.
  if (n === 0 && (state[kFlags] & kNeedReadable) !== 0 && ((state[kFlags] & kEnded) !== 0 || (state.highWaterMark !== 0 ? state.length >= state.highWaterMark : state.length > 0))) {
    if (debugging) debug('read: emitReadable')
    if (state.length === 0 && (state[kFlags] & kEnded) !== 0) endReadable(stream)
    else scheduleReadable(stream)
    return null
  }

  n = readableAmount(n, state)
  if (n === 0 && (state[kFlags] & kEnded) !== 0) {
    if (state.length === 0) endReadable(stream)
    return null
  }

  if (debugging) debugReadPlan(state, n)
  if (wantsRead(state, n)) {
    callRead(stream, state)
    if ((state[kFlags] & kReading) === 0) n = readableAmount(asked, state)
  }
  return handOut(stream, state, n, asked)
}

// Ask _read for more when the queue is, or this read leaves it, below highWaterMark.
function wantsRead(state, n) {
  return (
    (state[kFlags] & (kEnded | kReading | kDestroyed | kConstructed)) === kConstructed &&
    !state.errored &&
    ((state[kFlags] & kNeedReadable) !== 0 || state.length === 0 || state.length - n < state.highWaterMark)
  )
}

function callRead(stream, state) {
  state[kFlags] |= kReading | kSync
  if (state.length === 0) state[kFlags] |= kNeedReadable
  try {
    stream._read(state.highWaterMark)
  } catch (err) {
    errorOrDestroy(stream, err)
  }
  state[kFlags] &= ~kSync
}

// Takes n (what readableAmount allows) off the queue and hands it out as 'data'; `asked` is the
// size read() was given (NaN for none).
function handOut(stream, state, n, asked) {
  // An object-mode read takes the front chunk itself: one call less per chunk.
  const chunk = n <= 0 || state.length === 0 ? null : (state[kFlags] & kObjectMode) !== 0 ? queueShift(state) : takeFromQueue(n, state)
  if (chunk === null) return handOutNothing(stream, state, asked)
  state.length -= n
  clearAwaitDrain(state)
  if (state.length === 0) {
    if ((state[kFlags] & kEnded) === 0) state[kFlags] |= kNeedReadable
    // The read that took the last of an ended stream ends it.
    else if (asked !== n) endReadable(stream)
  }
  if ((state[kFlags] & (kErrorEmitted | kCloseEmitted)) === 0) {
    state[kFlags] |= kDataEmitted
    stream.emit('data', chunk)
  }
  return chunk
}

// A read that found nothing to hand out: ask for 'readable' once below highWaterMark.
function handOutNothing(stream, state, asked) {
  setFlag(state, kNeedReadable, state.length <= state.highWaterMark)
  if (state.length === 0) {
    if ((state[kFlags] & kEnded) === 0) state[kFlags] |= kNeedReadable
    else if (asked !== 0) endReadable(stream)
  }
  return null
}

// What read() decides about calling _read, as node's trace shows it.
function debugReadPlan(state, n) {
  let doRead = (state[kFlags] & kNeedReadable) !== 0
  debug('need readable', doRead)
  if (state.length === 0 || state.length < state.highWaterMark + n) {
    doRead = true
    debug('length less than watermark', doRead)
  }
  if ((state[kFlags] & kEnded) !== 0 || (state[kFlags] & kReading) !== 0 || (state[kFlags] & kDestroyed) !== 0 || state.errored || (state[kFlags] & kConstructed) === 0) {
    debug('reading, ended or constructing', false)
  } else if (doRead) {
    debug('do read')
  }
}

function takeFromQueue(n, state) {
  if (state.length === 0) return null
  if ((state[kFlags] & kObjectMode) !== 0) return queueShift(state)
  if (!n || n >= state.length) {
    let all
    if (state.decoder) all = queueJoin(state)
    else if (queuedChunks(state) === 1) all = state.buffer[state.bufferIndex]
    else all = queueConcat(state, state.length)
    queueClear(state)
    return all
  }
  return queueTake(state, n, state.decoder)
}
Readable._fromList = takeFromQueue

function scheduleReadable(stream) {
  const state = stream._readableState
  if (debugging) {
    debug('emitReadable')
    if ((state[kFlags] & kEmittedReadable) === 0) debug('emitReadable', !!state.flowing)
  }
  state[kFlags] &= ~kNeedReadable
  if ((state[kFlags] & kEmittedReadable) !== 0) return
  state[kFlags] |= kEmittedReadable
  process.nextTick(emitReadableNow, stream)
}

function emitReadableNow(stream) {
  const state = stream._readableState
  if (debugging) debug('emitReadable_')
  if ((state[kFlags] & kDestroyed) === 0 && !state.errored && (state.length || (state[kFlags] & kEnded) !== 0)) {
    stream.emit('readable')
    state[kFlags] &= ~kEmittedReadable
  }
  setFlag(state, kNeedReadable, !state.flowing && (state[kFlags] & kEnded) === 0 && state.length <= state.highWaterMark)
  flow(stream)
}

// Reads ahead below highWaterMark (or while a flowing stream is empty) on a later tick, for as
// long as each read(0) adds something.
function scheduleReadMore(stream, state) {
  if ((state[kFlags] & kReadingMore) !== 0 || (state[kFlags] & kConstructed) === 0) return
  state[kFlags] |= kReadingMore
  process.nextTick(readMore, stream, state)
}

function readMore(stream, state) {
  while ((state[kFlags] & kReading) === 0 && (state[kFlags] & kEnded) === 0 && (state.length < state.highWaterMark || (state.flowing && state.length === 0))) {
    const before = state.length
    if (debugging) debug('maybeReadMore read 0')
    stream.read(0)
    if (before === state.length) break
  }
  state[kFlags] &= ~kReadingMore
}

Readable.prototype._read = function (n) {
  throw ERR_METHOD_NOT_IMPLEMENTED('_read()')
}

// pipe(): every chunk is written to dest; a false write() pauses the source until dest drains
// (with several destinations, until each that said false has drained).
Readable.prototype.pipe = function pipe(dest, pipeOpts) {
  const src = this
  const state = this._readableState
  if (state.pipes.length === 1 && (state[kFlags] & kMultiAwaitDrain) === 0) {
    state[kFlags] |= kMultiAwaitDrain
    state.awaitDrainWriters = new SafeSet(state.awaitDrainWriters ? [state.awaitDrainWriters] : [])
  }
  state.pipes.push(dest)
  if (debugging) debug('pipe count=%d opts=%j', state.pipes.length, pipeOpts)

  let ondrain = null
  let detached = false
  const endsDest = (!pipeOpts || pipeOpts.end !== false) && dest !== process.stdout && dest !== process.stderr
  const onEndOfSource = endsDest ? onend : unpipe
  function onend() {
    if (debugging) debug('onend')
    dest.end()
  }
  function unpipe() {
    if (debugging) debug('unpipe')
    src.unpipe(dest)
  }
  function onunpipe(readable, info) {
    if (debugging) debug('onunpipe')
    if (readable === src && info && info.hasUnpiped === false) {
      info.hasUnpiped = true
      detach()
    }
  }
  // The traced form only under NODE_DEBUG: the plain one stays small enough to be inlined where
  // 'data' is emitted.
  const ondata = debugging
    ? function ondata(chunk) {
        debug('ondata')
        const written = dest.write(chunk)
        debug('dest.write', written)
        if (written === false) holdForDrain()
      }
    : function ondata(chunk) {
        if (dest.write(chunk) === false) holdForDrain()
      }
  function onerror(er) {
    if (debugging) debug('onerror', er)
    unpipe()
    dest.removeListener('error', onerror)
    // An error nobody else hears destroys dest with it (or is emitted once more if already told).
    if (!dest.listenerCount('error')) {
      const destState = dest._writableState || dest._readableState
      if (destState && !destState.errorEmitted) errorOrDestroy(dest, er)
      else dest.emit('error', er)
    }
  }
  function onclose() {
    dest.removeListener('finish', onfinish)
    unpipe()
  }
  function onfinish() {
    if (debugging) debug('onfinish')
    dest.removeListener('close', onclose)
    unpipe()
  }
  function holdForDrain() {
    if (!detached) {
      const pipes = state.pipes
      if (pipes.length === 1 && pipes[0] === dest) {
        if (debugging) debug('false write response, pause', 0)
        state.awaitDrainWriters = dest
        state[kFlags] &= ~kMultiAwaitDrain
      } else if (pipes.length > 1 && pipes.includes(dest)) {
        if (debugging) debug('false write response, pause', state.awaitDrainWriters.size)
        state.awaitDrainWriters.add(dest)
      }
      src.pause()
    }
    if (ondrain === null) {
      ondrain = drainListener(src, dest)
      dest.on('drain', ondrain)
    }
  }
  function detach() {
    if (debugging) debug('cleanup')
    dest.removeListener('close', onclose)
    dest.removeListener('finish', onfinish)
    if (ondrain !== null) dest.removeListener('drain', ondrain)
    dest.removeListener('error', onerror)
    dest.removeListener('unpipe', onunpipe)
    src.removeListener('end', onEndOfSource)
    src.removeListener('end', unpipe)
    src.removeListener('data', ondata)
    detached = true
    // A source held back by this dest alone would never resume: let it go now.
    if (ondrain !== null && state.awaitDrainWriters && (!dest._writableState || dest._writableState.needDrain)) ondrain()
  }

  if ((state[kFlags] & kEndEmitted) !== 0) process.nextTick(onEndOfSource)
  else src.once('end', onEndOfSource)
  dest.on('unpipe', onunpipe)
  src.on('data', ondata)
  prependListener(dest, 'error', onerror)
  dest.once('close', onclose)
  dest.once('finish', onfinish)
  dest.emit('pipe', src)
  if (dest.writableNeedDrain === true) holdForDrain()
  else if (!state.flowing) {
    if (debugging) debug('pipe resume')
    src.resume()
  }
  return dest
}

function drainListener(src, dest) {
  return function pipeOnDrain() {
    const state = src._readableState
    if (state.awaitDrainWriters === dest) {
      if (debugging) debug('pipeOnDrain', 1)
      state.awaitDrainWriters = null
    } else if ((state[kFlags] & kMultiAwaitDrain) !== 0) {
      if (debugging) debug('pipeOnDrain', state.awaitDrainWriters.size)
      state.awaitDrainWriters.delete(dest)
    }
    if ((!state.awaitDrainWriters || state.awaitDrainWriters.size === 0) && src.listenerCount('data')) src.resume()
  }
}

Readable.prototype.unpipe = function unpipe(dest) {
  const state = this._readableState
  if (state.pipes.length === 0) return this
  if (!dest) {
    const all = state.pipes
    state.pipes = []
    this.pause()
    for (let i = 0; i < all.length; i++) all[i].emit('unpipe', this, { hasUnpiped: false })
    return this
  }
  const index = state.pipes.indexOf(dest)
  if (index === -1) return this
  state.pipes.splice(index, 1)
  if (state.pipes.length === 0) this.pause()
  dest.emit('unpipe', this, { hasUnpiped: false })
  return this
}

// A 'data' listener starts the flow (unless paused by hand); a 'readable' listener takes the
// stream out of flowing mode and reads by read().
Readable.prototype.on = function on(event, listener) {
  const result = Stream.prototype.on.call(this, event, listener)
  const state = this._readableState
  if (event === 'data') {
    setFlag(state, kReadableListening, this.listenerCount('readable') > 0)
    if (state.flowing !== false) this.resume()
  } else if (event === 'readable') {
    if ((state[kFlags] & kEndEmitted) === 0 && (state[kFlags] & kReadableListening) === 0) {
      state[kFlags] |= kReadableListening
      state[kFlags] |= kNeedReadable
      state.flowing = false
      state[kFlags] &= ~kEmittedReadable
      if (debugging) debug('on readable')
      if (state.length) scheduleReadable(this)
      else if ((state[kFlags] & kReading) === 0) process.nextTick(readZero, this)
    }
  }
  return result
}
Readable.prototype.addListener = Readable.prototype.on

Readable.prototype.removeListener = function removeListener(event, listener) {
  const result = Stream.prototype.removeListener.call(this, event, listener)
  if (event === 'readable') process.nextTick(afterReadableListenersChanged, this)
  return result
}
Readable.prototype.off = Readable.prototype.removeListener

Readable.prototype.removeAllListeners = function removeAllListeners(event) {
  const result = Stream.prototype.removeAllListeners.apply(this, arguments)
  if (event === 'readable' || event === undefined) process.nextTick(afterReadableListenersChanged, this)
  return result
}

function afterReadableListenersChanged(stream) {
  const state = stream._readableState
  setFlag(state, kReadableListening, stream.listenerCount('readable') > 0)
  if ((state[kFlags] & kResumeScheduled) !== 0 && state[kPaused] === false) {
    // resume() was called while 'readable' listeners were on: it takes effect now.
    state.flowing = true
  } else if (stream.listenerCount('data') > 0) {
    stream.resume()
  } else if ((state[kFlags] & kReadableListening) === 0) {
    state.flowing = null
  }
}

function readZero(stream) {
  if (debugging) debug('readable nexttick read 0')
  stream.read(0)
}

Readable.prototype.resume = function resume() {
  const state = this._readableState
  if (!state.flowing) {
    if (debugging) debug('resume')
    // With 'readable' listeners on, resume() waits for them to go.
    state.flowing = (state[kFlags] & kReadableListening) === 0
    if ((state[kFlags] & kResumeScheduled) === 0) {
      state[kFlags] |= kResumeScheduled
      process.nextTick(resumeNow, this, state)
    }
  }
  state[kPaused] = false
  return this
}

function resumeNow(stream, state) {
  if (debugging) debug('resume', (state[kFlags] & kReading) !== 0)
  if ((state[kFlags] & kReading) === 0) stream.read(0)
  state[kFlags] &= ~kResumeScheduled
  stream.emit('resume')
  flow(stream)
  if (state.flowing && (state[kFlags] & kReading) === 0) stream.read(0)
}

Readable.prototype.pause = function pause() {
  if (debugging) debug('call pause')
  const state = this._readableState
  if (state.flowing !== false) {
    if (debugging) debug('pause')
    state.flowing = false
    this.emit('pause')
  }
  state[kPaused] = true
  return this
}

function flow(stream) {
  const state = stream._readableState
  if (debugging) debug('flow')
  while (state.flowing && stream.read() !== null);
}

// An old-style stream (one with 'data' events and pause/resume only) as a Readable.
Readable.prototype.wrap = function wrap(stream) {
  let paused = false
  stream.on('data', (chunk) => {
    if (this.push(chunk) === false && stream.pause) {
      paused = true
      stream.pause()
    }
  })
  stream.on('end', () => this.push(null))
  stream.on('error', (err) => errorOrDestroy(this, err))
  stream.on('close', () => this.destroy())
  stream.on('destroy', () => this.destroy())
  this._read = () => {
    if (paused && stream.resume) {
      paused = false
      stream.resume()
    }
  }
  // The wrapped stream's own methods, bound to it, where this has none of that name (its first
  // key, the emitter's own bookkeeping, aside).
  const keys = ObjectKeys(stream)
  for (let k = 1; k < keys.length; k++) {
    const key = keys[k]
    if (this[key] === undefined && typeof stream[key] === 'function') this[key] = stream[key].bind(stream)
  }
  return this
}

Readable.prototype[SymbolAsyncIterator] = function () {
  return iteratorOf(this)
}

Readable.prototype.iterator = function iterator(options) {
  if (options !== undefined) validateObject(options, 'options')
  return iteratorOf(this, options)
}

function iteratorOf(stream, options) {
  if (typeof stream.read !== 'function') stream = Readable.wrap(stream, { objectMode: true })
  const iterator = readChunks(stream, options)
  iterator.stream = stream
  return iterator
}

// Chunks by read() as 'readable' wakes it; ends with the stream, throws its error. Leaving the
// loop early destroys the stream unless destroyOnReturn is false.
async function* readChunks(stream, options) {
  let wake = nop
  function onReadable(resolve) {
    if (this === stream) {
      wake()
      wake = nop
    } else {
      wake = resolve
    }
  }
  stream.on('readable', onReadable)
  // undefined while the stream lives; null once it ended cleanly.
  let error
  const stopWatching = eos(stream, { writable: false }, (err) => {
    error = err ? aggregateTwoErrors(error, err) : null
    wake()
    wake = nop
  })
  try {
    for (;;) {
      const chunk = stream.destroyed ? null : stream.read()
      if (chunk !== null) yield chunk
      else if (error) throw error
      else if (error === null) return
      else await new Promise(onReadable)
    }
  } catch (err) {
    error = aggregateTwoErrors(error, err)
    throw error
  } finally {
    if ((error || (options == null ? undefined : options.destroyOnReturn) !== false) && (error === undefined || stream._readableState.autoDestroy)) {
      destroyImpl.destroyer(stream, null)
    } else {
      stream.off('readable', onReadable)
      stopWatching()
    }
  }
}

function readableStateGetter(name, fallback) {
  return {
    __proto__: null,
    enumerable: false,
    get() {
      const state = this._readableState
      return state ? state[name] : fallback
    }
  }
}

const ReadableProto = Readable.prototype
ObjectDefineProperties(ReadableProto, {
  readable: {
    __proto__: null,
    get() {
      const r = this._readableState
      return !!r && r.readable !== false && (r[kFlags] & kDestroyed) === 0 && (r[kFlags] & kErrorEmitted) === 0 && (r[kFlags] & kEndEmitted) === 0
    },
    set(value) {
      if (this._readableState) this._readableState.readable = !!value
    }
  },
  readableDidRead: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState.dataEmitted
    }
  },
  readableAborted: {
    __proto__: null,
    enumerable: false,
    get() {
      const r = this._readableState
      return !!(r.readable !== false && ((r[kFlags] & kDestroyed) !== 0 || r.errored) && (r[kFlags] & kEndEmitted) === 0)
    }
  },
  readableHighWaterMark: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState.highWaterMark
    }
  },
  readableBuffer: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState && this._readableState.buffer
    }
  },
  readableFlowing: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState.flowing
    },
    set(value) {
      if (this._readableState) this._readableState.flowing = value
    }
  },
  readableLength: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState.length
    }
  },
  readableObjectMode: readableStateGetter('objectMode', false),
  readableEncoding: readableStateGetter('encoding', null),
  errored: readableStateGetter('errored', null),
  closed: {
    __proto__: null,
    get() {
      return this._readableState ? this._readableState.closed : false
    }
  },
  destroyed: {
    __proto__: null,
    enumerable: false,
    get() {
      return this._readableState ? this._readableState.destroyed : false
    },
    set(value) {
      if (this._readableState) this._readableState.destroyed = value
    }
  },
  readableEnded: readableStateGetter('endEmitted', false)
})

// Old names of state fields that some modules still read.
const StateProto = ReadableState.prototype
ObjectDefineProperties(StateProto, {
  pipesCount: {
    __proto__: null,
    get() {
      return this.pipes.length
    }
  },
  paused: {
    __proto__: null,
    get() {
      return this[kPaused] !== false
    },
    set(value) {
      this[kPaused] = !!value
    }
  }
})

function endReadable(stream) {
  const state = stream._readableState
  if (debugging) debug('endReadable')
  if ((state[kFlags] & kEndEmitted) !== 0) return
  state[kFlags] |= kEnded
  process.nextTick(emitEnd, state, stream)
}

function emitEnd(state, stream) {
  if (debugging) debug('endReadableNT')
  if (state.errored || (state[kFlags] & kCloseEmitted) !== 0 || (state[kFlags] & kEndEmitted) !== 0 || state.length !== 0) return
  state[kFlags] |= kEndEmitted
  stream.emit('end')
  if (stream.allowHalfOpen === false && stream.writable) {
    process.nextTick(endWritableSide, stream)
  } else if ((state[kFlags] & kAutoDestroy) !== 0) {
    // A Duplex goes only once its writable side has finished too (or has none).
    const w = stream._writableState
    if (!w || (w.autoDestroy && (w.finished || w.writable === false))) stream.destroy()
  }
}

function endWritableSide(stream) {
  if (stream.writable && !stream.writableEnded && !stream.destroyed) stream.end()
}

Readable.from = function (iterable, opts) {
  return from(Readable, iterable, opts)
}

let webStreamsAdapters
function webStreams() {
  return webStreamsAdapters === undefined ? (webStreamsAdapters = require("internal:webstreams_adapters")) : webStreamsAdapters
}
Readable.fromWeb = function (readableStream, options) {
  return webStreams().newStreamReadableFromReadableStream(readableStream, options)
}
Readable.toWeb = function (streamReadable, options) {
  return webStreams().newReadableStreamFromStreamReadable(streamReadable, options)
}

Readable.wrap = function (src, options) {
  const objectMode = src.readableObjectMode ?? src.objectMode ?? true
  return new Readable({
    objectMode,
    ...options,
    destroy(err, callback) {
      destroyImpl.destroyer(src, err)
      callback(err)
    }
  }).wrap(src)
}

export default moduleExports;
