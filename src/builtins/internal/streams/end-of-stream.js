// stream.finished: calls back once a stream is done (ended and/or finished, as asked), closed
// early (ERR_STREAM_PREMATURE_CLOSE), errored, or aborted by a signal, and returns the function
// that stops watching. Node streams, old emitter streams, http requests and web streams.
const { AbortError, codes } = require("internal:shared")
const { ERR_INVALID_ARG_TYPE, ERR_STREAM_PREMATURE_CLOSE } = codes
const { kEmptyObject, once } = require("internal:shared")
const { validateAbortSignal, validateFunction, validateObject, validateBoolean } = require("internal:validators")
const { Promise, PromisePrototypeThen, SymbolDispose } = require("internal:primordials")
const {
  isClosed,
  isReadable,
  isReadableNodeStream,
  isReadableStream,
  isReadableFinished,
  isReadableErrored,
  isWritable,
  isWritableNodeStream,
  isWritableStream,
  isWritableFinished,
  isWritableErrored,
  isNodeStream,
  willEmitClose,
  kIsClosedPromise
} = require("internal:streams/utils")

const nop = () => {}

// An http.ClientRequest: it finishes on 'complete' and may end by 'abort'.
function isClientRequest(stream) {
  return stream.setHeader && typeof stream.abort === 'function'
}

let addAbortListener
// The callback, made to drop its abort listener when it runs.
function droppingAbortListener(signal, abort, stream, callback) {
  if (addAbortListener === undefined) addAbortListener = require("internal:shared").addAbortListener
  const disposable = addAbortListener(signal, abort)
  return once((...args) => {
    disposable[SymbolDispose]()
    callback.apply(stream, args)
  })
}

function eos(stream, options, callback) {
  if (arguments.length === 2) {
    callback = options
    options = kEmptyObject
  } else if (options == null) {
    options = kEmptyObject
  } else {
    validateObject(options, 'options')
  }
  validateFunction(callback, 'callback')
  validateAbortSignal(options.signal, 'options.signal')
  callback = once(callback)
  if (isReadableStream(stream) || isWritableStream(stream)) return watchWebStream(stream, options, callback)
  if (!isNodeStream(stream)) throw ERR_INVALID_ARG_TYPE('stream', ['ReadableStream', 'WritableStream', 'Stream'], stream)

  // The sides to wait for: all the stream has, unless told otherwise.
  const readable = options.readable != null ? options.readable : isReadableNodeStream(stream)
  const writable = options.writable != null ? options.writable : isWritableNodeStream(stream)
  const wState = stream._writableState
  const rState = stream._readableState
  // Watching every side of a stream that will emit 'close': done on 'close', not before.
  let waitsForClose =
    willEmitClose(stream) && isReadableNodeStream(stream) === readable && isWritableNodeStream(stream) === writable
  let writableDone = isWritableFinished(stream, false)
  let readableDone = isReadableFinished(stream, false)
  let closed = isClosed(stream)

  const onFinish = () => {
    writableDone = true
    if (stream.destroyed) waitsForClose = false
    if (waitsForClose && (!stream.readable || readable)) return
    if (!readable || readableDone) callback.call(stream)
  }
  const onEnd = () => {
    readableDone = true
    if (stream.destroyed) waitsForClose = false
    if (waitsForClose && (!stream.writable || writable)) return
    if (!writable || writableDone) callback.call(stream)
  }
  // An old stream with no writable state has finished once it is no longer writable.
  const onLegacyFinish = () => {
    if (!stream.writable) onFinish()
  }
  const onError = (err) => {
    callback.call(stream, err)
  }
  const recordedError = () => {
    const err = isWritableErrored(stream) || isReadableErrored(stream)
    return err && typeof err !== 'boolean' ? err : null
  }
  // A close before a watched side was done is premature.
  const onClose = () => {
    closed = true
    const err = recordedError()
    if (err) return callback.call(stream, err)
    if (readable && !readableDone && isReadableNodeStream(stream, true) && !isReadableFinished(stream, false)) {
      return callback.call(stream, ERR_STREAM_PREMATURE_CLOSE())
    }
    if (writable && !writableDone && !isWritableFinished(stream, false)) {
      return callback.call(stream, ERR_STREAM_PREMATURE_CLOSE())
    }
    callback.call(stream)
  }
  // The stream was over before watching began: only a recorded error is reported.
  const onWasOver = () => {
    closed = true
    const err = recordedError()
    if (err) return callback.call(stream, err)
    callback.call(stream)
  }
  const onRequest = () => {
    stream.req.on('finish', onFinish)
  }

  if (isClientRequest(stream)) {
    stream.on('complete', onFinish)
    if (!waitsForClose) stream.on('abort', onClose)
    if (stream.req) onRequest()
    else stream.on('request', onRequest)
  } else if (writable && !wState) {
    stream.on('end', onLegacyFinish)
    stream.on('close', onLegacyFinish)
  }
  if (!waitsForClose && typeof stream.aborted === 'boolean') stream.on('aborted', onClose)
  stream.on('end', onEnd)
  stream.on('finish', onFinish)
  if (options.error !== false) stream.on('error', onError)
  stream.on('close', onClose)

  if (closed) {
    process.nextTick(onClose)
  } else if ((wState != null && wState.errorEmitted) || (rState != null && rState.errorEmitted)) {
    if (!waitsForClose) process.nextTick(onWasOver)
  } else if (
    (!readable && (!waitsForClose || isReadable(stream)) && (writableDone || isWritable(stream) === false)) ||
    (!writable && (!waitsForClose || isWritable(stream)) && (readableDone || isReadable(stream) === false)) ||
    (rState && stream.req && stream.aborted)
  ) {
    process.nextTick(onWasOver)
  }

  const stop = () => {
    callback = nop
    stream.removeListener('aborted', onClose)
    stream.removeListener('complete', onFinish)
    stream.removeListener('abort', onClose)
    stream.removeListener('request', onRequest)
    if (stream.req) stream.req.removeListener('finish', onFinish)
    stream.removeListener('end', onLegacyFinish)
    stream.removeListener('close', onLegacyFinish)
    stream.removeListener('finish', onFinish)
    stream.removeListener('end', onEnd)
    stream.removeListener('error', onError)
    stream.removeListener('close', onClose)
  }

  const signal = options.signal
  if (signal && !closed) {
    const abort = () => {
      const last = callback
      stop()
      last.call(stream, new AbortError(undefined, { cause: signal.reason }))
    }
    if (signal.aborted) process.nextTick(abort)
    else callback = droppingAbortListener(signal, abort, stream, callback)
  }
  return stop
}

// A web stream tells its end by a promise kept for the purpose.
function watchWebStream(stream, options, callback) {
  let aborted = false
  const signal = options.signal
  if (signal) {
    const abort = () => {
      aborted = true
      callback.call(stream, new AbortError(undefined, { cause: signal.reason }))
    }
    if (signal.aborted) process.nextTick(abort)
    else callback = droppingAbortListener(signal, abort, stream, callback)
  }
  const settle = (...args) => {
    if (!aborted) process.nextTick(() => callback.apply(stream, args))
  }
  PromisePrototypeThen(stream[kIsClosedPromise].promise, settle, settle)
  return nop
}

// stream/promises' finished; `cleanup: true` stops watching once it settles.
function finished(stream, opts) {
  let autoCleanup = false
  if (opts === null) opts = kEmptyObject
  if (opts != null && opts.cleanup) {
    validateBoolean(opts.cleanup, 'cleanup')
    autoCleanup = opts.cleanup
  }
  return new Promise((resolve, reject) => {
    const stop = eos(stream, opts, (err) => {
      if (autoCleanup) stop()
      if (err) reject(err)
      else resolve()
    })
  })
}

eos.finished = finished
export default eos
