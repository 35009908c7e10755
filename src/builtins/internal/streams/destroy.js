// Tearing streams down: destroy() with its 'error' and 'close' ticks, errorOrDestroy for faults
// met inside a stream, _construct holding back the first read and write, and destroyer() for
// any stream-like thing a pipeline has to stop.
const {
  aggregateTwoErrors,
  codes: { ERR_MULTIPLE_CALLBACK },
  AbortError
} = require("internal:shared")
const { Symbol } = require("internal:primordials")
const { kIsDestroyed, isDestroyed, isFinished, isServerRequest } = require("internal:streams/utils")

// kDestroy: an async _construct ended on a stream destroyed meanwhile. kConstruct: it ended.
const kDestroy = Symbol('kDestroy')
const kConstruct = Symbol('kConstruct')

// The two sides of a Duplex are torn down together; either one's mark counts.
function eitherSide(r, w, key) {
  return (w != null && w[key]) || (r != null && r[key])
}

// The first error wins on each side. Its stack is read now, while it still describes where the
// error came from.
function recordError(err, w, r) {
  if (!err) return
  void err.stack
  if (w && !w.errored) w.errored = err
  if (r && !r.errored) r.errored = err
}

function destroy(err, cb) {
  const r = this._readableState
  const w = this._writableState
  if (eitherSide(r, w, 'destroyed')) {
    if (typeof cb === 'function') cb()
    return this
  }
  recordError(err, w, r)
  if (w) w.destroyed = true
  if (r) r.destroyed = true
  // A stream still constructing is torn down once _construct is done, with both errors.
  if ((w || r).constructed) {
    runDestroy(this, err, cb)
  } else {
    this.once(kDestroy, function (constructErr) {
      runDestroy(this, aggregateTwoErrors(constructErr, err), cb)
    })
  }
  return this
}

function runDestroy(stream, err, cb) {
  let called = false
  const onDestroyed = (destroyErr) => {
    if (called) return
    called = true
    const r = stream._readableState
    const w = stream._writableState
    recordError(destroyErr, w, r)
    if (w) w.closed = true
    if (r) r.closed = true
    if (typeof cb === 'function') cb(destroyErr)
    if (destroyErr) process.nextTick(emitErrorThenClose, stream, destroyErr)
    else process.nextTick(emitClose, stream)
  }
  try {
    stream._destroy(err || null, onDestroyed)
  } catch (thrown) {
    onDestroyed(thrown)
  }
}

function emitErrorThenClose(stream, err) {
  emitError(stream, err)
  emitClose(stream)
}

function emitClose(stream) {
  const r = stream._readableState
  const w = stream._writableState
  if (w) w.closeEmitted = true
  if (r) r.closeEmitted = true
  if (eitherSide(r, w, 'emitClose')) stream.emit('close')
}

// 'error' is emitted once per stream, whichever side met it.
function emitError(stream, err) {
  const r = stream._readableState
  const w = stream._writableState
  if (eitherSide(r, w, 'errorEmitted')) return
  if (w) w.errorEmitted = true
  if (r) r.errorEmitted = true
  stream.emit('error', err)
}

// Back to a fresh state, for streams that are reused (a side turned off stays ended).
function undestroy() {
  const r = this._readableState
  const w = this._writableState
  if (r) {
    r.constructed = true
    r.closed = false
    r.closeEmitted = false
    r.destroyed = false
    r.errored = null
    r.errorEmitted = false
    r.reading = false
    r.ended = r.readable === false
    r.endEmitted = r.readable === false
  }
  if (w) {
    w.constructed = true
    w.destroyed = false
    w.closed = false
    w.closeEmitted = false
    w.errored = null
    w.errorEmitted = false
    w.finalCalled = false
    w.prefinished = false
    w.ended = w.writable === false
    w.ending = w.writable === false
    w.finished = w.writable === false
  }
}

// A fault inside the stream destroys it when it destroys itself on errors (autoDestroy);
// otherwise the error is only recorded and emitted, on the next tick when `sync`.
function errorOrDestroy(stream, err, sync) {
  const r = stream._readableState
  const w = stream._writableState
  if (eitherSide(r, w, 'destroyed')) return
  if (eitherSide(r, w, 'autoDestroy')) {
    stream.destroy(err)
  } else if (err) {
    recordError(err, w, r)
    if (sync) process.nextTick(emitError, stream, err)
    else emitError(stream, err)
  }
}

// Runs _construct on the next tick; reads and writes wait for cb, which runs once it is done.
function construct(stream, cb) {
  if (typeof stream._construct !== 'function') return
  const r = stream._readableState
  const w = stream._writableState
  if (r) r.constructed = false
  if (w) w.constructed = false
  const onConstructed = () => {
    stream.removeListener(kConstruct, onConstructed)
    cb()
  }
  stream.on(kConstruct, onConstructed)
  // A Duplex passes here once per side; _construct runs once.
  if (stream.listenerCount(kConstruct) > 1) return
  process.nextTick(runConstruct, stream)
}

function runConstruct(stream) {
  let called = false
  const onConstructDone = (err) => {
    if (called) {
      errorOrDestroy(stream, err != null ? err : ERR_MULTIPLE_CALLBACK())
      return
    }
    called = true
    const r = stream._readableState
    const w = stream._writableState
    if (r) r.constructed = true
    if (w) w.constructed = true
    if ((w || r).destroyed) stream.emit(kDestroy, err)
    else if (err) errorOrDestroy(stream, err, true)
    else process.nextTick(emitConstructed, stream)
  }
  try {
    stream._construct((err) => {
      process.nextTick(onConstructDone, err)
    })
  } catch (err) {
    process.nextTick(onConstructDone, err)
  }
}

function emitConstructed(stream) {
  stream.emit(kConstruct)
}

// An http.ClientRequest: it is stopped with abort(), not destroy().
function isClientRequest(stream) {
  return stream != null && stream.setHeader && typeof stream.abort === 'function'
}

function emitCloseOf(stream) {
  stream.emit('close')
}

function emitErrorThenCloseOf(stream, err) {
  stream.emit('error', err)
  process.nextTick(emitCloseOf, stream)
}

// Stops whatever a pipeline holds: a stream, a request, or an emitter that only has close().
// One that had not finished is stopped with an AbortError.
function destroyer(stream, err) {
  if (!stream || isDestroyed(stream)) return
  if (!err && !isFinished(stream)) err = new AbortError()
  if (isServerRequest(stream)) {
    stream.socket = null
    stream.destroy(err)
  } else if (isClientRequest(stream)) {
    stream.abort()
  } else if (isClientRequest(stream.req)) {
    stream.req.abort()
  } else if (typeof stream.destroy === 'function') {
    stream.destroy(err)
  } else if (typeof stream.close === 'function') {
    stream.close()
  } else if (err) {
    process.nextTick(emitErrorThenCloseOf, stream, err)
  } else {
    process.nextTick(emitCloseOf, stream)
  }
  if (!stream.destroyed) stream[kIsDestroyed] = true
}

export default { construct, destroyer, destroy, undestroy, errorOrDestroy }
