// node:stream's Transform: a Duplex whose written chunks go through _transform and come out on
// the readable side. A written chunk's callback is held back while the readable side is full,
// so the reader's pace sets the writer's; only one written chunk is ever being transformed.
// Functions of built-in code are not constructors: each constructor is made as script code.
var Transform = require("internal:shared").constructorFor("Transform", "options", initTransform, 9);
const { ObjectSetPrototypeOf, Symbol } = require("internal:primordials")
const { ERR_METHOD_NOT_IMPLEMENTED } = require("internal:shared").codes
const Duplex = require("internal:streams/duplex")
const { getHighWaterMark } = require("internal:streams/state")

ObjectSetPrototypeOf(Transform.prototype, Duplex.prototype)
ObjectSetPrototypeOf(Transform, Duplex)

// The callback of the last written chunk, held until the reader asks for more.
const kHeldCallback = Symbol('kCallback')

function initTransform(options) {
  if (!(this instanceof Transform)) return new Transform(options)
  // A readable highWaterMark of 0 turns the writable side's buffering off too, or each chunk
  // would wait in two queues.
  const readableMark = options ? getHighWaterMark(this, options, 'readableHighWaterMark', true) : null
  if (readableMark === 0) {
    options = {
      ...options,
      highWaterMark: null,
      readableHighWaterMark: readableMark,
      writableHighWaterMark: options.writableHighWaterMark || 0
    }
  }
  Duplex.call(this, options)
  // Our _read never pushes on its own stack, so the readable side needs no sync guard.
  this._readableState.sync = false
  this[kHeldCallback] = null
  // One completion per stream instead of a closure per chunk: the writable side runs one _write
  // at a time, so the pending write fits in one record. A private name, as node has no such
  // field (a hidden property cost more than the rest of the construction).
  const pending = { callback: null, length: 0, armed: false, done: null }
  pending.done = (err, value) => {
    pending.armed = false
    transformDone(this, pending.length, pending.callback, err, value)
  }
  this.@pendingWrite = pending
  if (options) {
    if (typeof options.transform === 'function') this._transform = options.transform
    if (typeof options.flush === 'function') this._flush = options.flush
  }
  // Flushing on 'prefinish' as well: a subclass that overrides _final is still flushed.
  this.on('prefinish', onPrefinish)
}

// Runs _flush (if any), pushes what it gives and ends the readable side.
function final(cb) {
  if (typeof this._flush !== 'function' || this.destroyed) {
    this.push(null)
    if (cb) cb()
    return
  }
  this._flush((err, data) => {
    if (err) {
      if (cb) cb(err)
      else this.destroy(err)
      return
    }
    if (data != null) this.push(data)
    this.push(null)
    if (cb) cb()
  })
}

function onPrefinish() {
  if (this._final !== final) final.call(this)
}

Transform.prototype._final = final

Transform.prototype._transform = function (chunk, encoding, callback) {
  throw ERR_METHOD_NOT_IMPLEMENTED('_transform()')
}

// The chunk's callback runs now unless what it pushed filled the readable side; a chunk that
// pushed nothing, or a writable side already ended, never waits.
function transformDone(stream, lengthBefore, callback, err, value) {
  if (err) {
    callback(err)
    return
  }
  if (value != null) stream.push(value)
  const readable = stream._readableState
  if (lengthBefore === readable.length || readable.length < readable.highWaterMark || stream._writableState.ended) {
    callback()
  } else {
    stream[kHeldCallback] = callback
  }
}

// Apart from _write: a function holding a closure makes the closure's scope on every call.
function transformWithClosure(stream, chunk, encoding, lengthBefore, callback) {
  stream._transform(chunk, encoding, (err, value) => transformDone(stream, lengthBefore, callback, err, value))
}

Transform.prototype._write = function (chunk, encoding, callback) {
  const lengthBefore = this._readableState.length
  const pending = this.@pendingWrite
  // A second _write before the first one's callback (a direct call, not through write()) or a
  // stream whose constructor never ran gets a closure of its own.
  if (pending === undefined || pending.armed) {
    transformWithClosure(this, chunk, encoding, lengthBefore, callback)
    return
  }
  pending.callback = callback
  pending.length = lengthBefore
  pending.armed = true
  this._transform(chunk, encoding, pending.done)
}

Transform.prototype._read = function () {
  const callback = this[kHeldCallback]
  if (callback) {
    this[kHeldCallback] = null
    callback()
  }
}

export default Transform
