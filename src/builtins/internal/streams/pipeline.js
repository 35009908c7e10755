// stream.pipeline: links a source, transforms and a destination (node streams, web streams,
// iterables and functions over iterables), ends or destroys them together, and calls back once
// with the first real error and the destination function's value.
const { ArrayIsArray, Promise, SymbolAsyncIterator, SymbolDispose } = require("internal:primordials")
const eos = require("internal:streams/end-of-stream")
const { once } = require("internal:shared")
const destroyImpl = require("internal:streams/destroy")
const Duplex = require("internal:streams/duplex")
const {
  aggregateTwoErrors,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_RETURN_VALUE,
    ERR_MISSING_ARGS,
    ERR_STREAM_DESTROYED,
    ERR_STREAM_PREMATURE_CLOSE
  },
  AbortError
} = require("internal:shared")
const { validateFunction, validateAbortSignal } = require("internal:validators")
const {
  isIterable,
  isReadable,
  isReadableNodeStream,
  isNodeStream,
  isTransformStream,
  isWebStream,
  isReadableStream,
  isReadableFinished
} = require("internal:streams/utils")

const AbortController = globalThis.AbortController
let PassThrough
let Readable
let addAbortListener

const kStageTypes = ['Readable', 'Iterable', 'AsyncIterable', 'ReadableStream', 'TransformStream']

// Watches a node stream of the pipeline, so that a failure elsewhere destroys it unless it
// finished well by itself.
function watchForTeardown(stream, reading, writing) {
  let over = false
  stream.on('close', () => {
    over = true
  })
  const stop = eos(stream, { readable: reading, writable: writing }, (err) => {
    over = !err
  })
  return {
    destroy: (err) => {
      if (over) return
      over = true
      destroyImpl.destroyer(stream, err || ERR_STREAM_DESTROYED('pipe'))
    },
    stop
  }
}

function popCallback(streams) {
  validateFunction(streams[streams.length - 1], 'streams[stream.length - 1]')
  return streams.pop()
}

// What a function stage reads: an iterable as it is, a readable stream through its iterator.
function asAsyncIterable(value) {
  if (isIterable(value)) return value
  if (isReadableNodeStream(value)) return iterateReadable(value)
  throw ERR_INVALID_ARG_TYPE('val', ['Readable', 'Iterable', 'AsyncIterable'], value)
}

async function* iterateReadable(stream) {
  if (!Readable) Readable = require("internal:streams/readable")
  yield* Readable.prototype[SymbolAsyncIterator].call(stream)
}

// Writes what an iterable yields into a node stream, waiting for 'drain' when it is full, and
// ends it if asked. An error of the writable (seen by eos) stops the loop at its next wait.
async function pumpToNode(iterable, writable, done, end) {
  let failure
  let wake = null
  const resume = (err) => {
    if (err) failure = err
    if (wake !== null) {
      const run = wake
      wake = null
      run()
    }
  }
  const writableReady = () =>
    new Promise((resolve, reject) => {
      if (failure) reject(failure)
      else
        wake = () => {
          if (failure) reject(failure)
          else resolve()
        }
    })
  writable.on('drain', resume)
  const stop = eos(writable, { readable: false }, resume)
  try {
    if (writable.writableNeedDrain) await writableReady()
    for await (const chunk of iterable) {
      if (!writable.write(chunk)) await writableReady()
    }
    if (end) {
      writable.end()
      await writableReady()
    }
    done()
  } catch (err) {
    done(failure !== err ? aggregateTwoErrors(failure, err) : err)
  } finally {
    stop()
    writable.off('drain', resume)
  }
}

// The same into a web WritableStream (or a TransformStream's writable side). A write's own
// rejection shows again on writer.ready, where it is met.
async function pumpToWeb(readable, writable, done, end) {
  if (isTransformStream(writable)) writable = writable.writable
  const writer = writable.getWriter()
  try {
    for await (const chunk of readable) {
      await writer.ready
      writer.write(chunk).catch(() => {})
    }
    await writer.ready
    if (end) await writer.close()
    done()
  } catch (err) {
    try {
      await writer.abort(err)
      done(err)
    } catch (abortErr) {
      done(abortErr)
    }
  }
}

function pipeline(...streams) {
  return pipelineImpl(streams, once(popCallback(streams)))
}

function pipelineImpl(streams, callback, opts) {
  if (streams.length === 1 && ArrayIsArray(streams[0])) streams = streams[0]
  if (streams.length < 2) throw ERR_MISSING_ARGS('streams')

  // Function stages get this signal; it aborts when the pipeline is over, however it ended.
  const controller = new AbortController()
  const signal = controller.signal
  const outerSignal = opts?.signal
  validateAbortSignal(outerSignal, 'options.signal')
  const abort = () => settle(new AbortError(), false)
  if (addAbortListener === undefined) addAbortListener = require("internal:shared").addAbortListener
  const outerListener = outerSignal ? addAbortListener(outerSignal, abort) : undefined

  let error
  let value
  // Stages still running: the pipeline is over when none is left, or at the first error.
  let running = 0
  const teardowns = []
  // Run on success only: a last stream still readable stays in the caller's hands, unwatched.
  const onSuccess = []

  const stageDone = (err) => settle(err, --running === 0)
  function settle(err, last) {
    // A premature close is how a failure elsewhere looks from here: a real error replaces it.
    if (err && (!error || error.code === 'ERR_STREAM_PREMATURE_CLOSE')) error = err
    if (!error && !last) return
    while (teardowns.length) teardowns.shift()(error)
    if (outerListener) outerListener[SymbolDispose]()
    controller.abort()
    if (last) {
      if (!error) for (const fn of onSuccess) fn()
      process.nextTick(callback, error, value)
    }
  }

  // A destination function's result, poured into a PassThrough that pipeline returns.
  function collectDestination(result, end) {
    if (!PassThrough) PassThrough = require("internal:streams/passthrough")
    const out = new PassThrough({ objectMode: true })
    const then = result?.then
    if (typeof then === 'function') {
      running++
      then.call(
        result,
        (resolved) => {
          value = resolved
          if (resolved != null) out.write(resolved)
          if (end) out.end()
          process.nextTick(stageDone)
        },
        (err) => {
          out.destroy(err)
          process.nextTick(stageDone, err)
        }
      )
    } else if (isIterable(result, true)) {
      running++
      pumpToNode(result, out, stageDone, end)
    } else if (isReadableStream(result) || isTransformStream(result)) {
      running++
      pumpToNode(result.readable || result, out, stageDone, end)
    } else {
      throw ERR_INVALID_RETURN_VALUE('AsyncIterable or Promise', 'destination', result)
    }
    return out
  }

  let last
  const count = streams.length
  for (let i = 0; i < count; i++) {
    const stage = streams[i]
    const reading = i < count - 1
    const writing = i > 0
    const end = reading || opts?.end !== false
    const isLast = i === count - 1

    if (isNodeStream(stage)) {
      if (end) {
        const { destroy, stop } = watchForTeardown(stage, reading, writing)
        teardowns.push(destroy)
        if (isReadable(stage) && isLast) onSuccess.push(stop)
      }
      // Aborts and premature closes are the teardown showing up on other streams: not failures.
      const onError = (err) => {
        if (err && err.name !== 'AbortError' && err.code !== 'ERR_STREAM_PREMATURE_CLOSE') stageDone(err)
      }
      stage.on('error', onError)
      if (isReadable(stage) && isLast) onSuccess.push(() => stage.removeListener('error', onError))
    }

    if (i === 0) {
      if (typeof stage === 'function') {
        last = stage({ signal })
        if (!isIterable(last)) throw ERR_INVALID_RETURN_VALUE('Iterable, AsyncIterable or Stream', 'source', last)
      } else if (isIterable(stage) || isReadableNodeStream(stage) || isTransformStream(stage)) {
        last = stage
      } else {
        last = Duplex.from(stage)
      }
    } else if (typeof stage === 'function') {
      last = stage(asAsyncIterable(isTransformStream(last) ? last?.readable : last), { signal })
      if (reading) {
        if (!isIterable(last, true)) throw ERR_INVALID_RETURN_VALUE('AsyncIterable', `transform[${i - 1}]`, last)
      } else {
        last = collectDestination(last, end)
        const { destroy, stop } = watchForTeardown(last, false, true)
        teardowns.push(destroy)
        if (isLast) onSuccess.push(stop)
      }
    } else if (isNodeStream(stage)) {
      if (isReadableNodeStream(last)) {
        running += 2
        const stop = pipeInto(last, stage, stageDone, end)
        if (isReadable(stage) && isLast) onSuccess.push(stop)
      } else if (isTransformStream(last) || isReadableStream(last)) {
        running++
        pumpToNode(last.readable || last, stage, stageDone, end)
      } else if (isIterable(last)) {
        running++
        pumpToNode(last, stage, stageDone, end)
      } else {
        throw ERR_INVALID_ARG_TYPE('val', kStageTypes, last)
      }
      last = stage
    } else if (isWebStream(stage)) {
      if (isReadableNodeStream(last)) {
        running++
        pumpToWeb(asAsyncIterable(last), stage, stageDone, end)
      } else if (isReadableStream(last) || isIterable(last)) {
        running++
        pumpToWeb(last, stage, stageDone, end)
      } else if (isTransformStream(last)) {
        running++
        pumpToWeb(last.readable, stage, stageDone, end)
      } else {
        throw ERR_INVALID_ARG_TYPE('val', kStageTypes, last)
      }
      last = stage
    } else {
      last = Duplex.from(stage)
    }
  }
  if (signal?.aborted || outerSignal?.aborted) process.nextTick(abort)
  return last
}

// One node stream into the next through src.pipe, which carries the back-pressure. dst is
// ended here rather than by pipe, so that a dst closed before src ended counts as premature.
function pipeInto(src, dst, done, end) {
  let ended = false
  dst.on('close', () => {
    if (!ended) done(ERR_STREAM_PREMATURE_CLOSE())
  })
  src.pipe(dst, { end: false })
  if (end) {
    const endDst = () => {
      ended = true
      dst.end()
    }
    if (isReadableFinished(src)) process.nextTick(endDst)
    else src.once('end', endDst)
  } else {
    done()
  }
  eos(src, { readable: true, writable: false }, (err) => {
    const state = src._readableState
    // Closed with everything pushed but before 'end': that 'end' (or an error) is still due.
    if (err && err.code === 'ERR_STREAM_PREMATURE_CLOSE' && state && state.ended && !state.errored && !state.errorEmitted) {
      src.once('end', done).once('error', done)
    } else {
      done(err)
    }
  })
  return eos(dst, { readable: false, writable: true }, done)
}

export default { pipelineImpl, pipeline }
