// stream.compose: several stages (streams, web streams, functions) made into one Duplex: what
// is written to it goes into the first stage, what the last stage gives is read from it.
const { pipeline } = require("internal:streams/pipeline")
const Duplex = require("internal:streams/duplex")
const { destroyer } = require("internal:streams/destroy")
const {
  isNodeStream,
  isReadable,
  isWritable,
  isWebStream,
  isTransformStream,
  isWritableStream,
  isReadableStream
} = require("internal:streams/utils")
const {
  AbortError,
  codes: { ERR_INVALID_ARG_VALUE, ERR_MISSING_ARGS }
} = require("internal:shared")
const eos = require("internal:streams/end-of-stream")
const { Relay } = require("internal:streams/duplexify")

function canRead(stage) {
  return isReadable(stage) || isReadableStream(stage) || isTransformStream(stage)
}

function canWrite(stage) {
  return isWritable(stage) || isWritableStream(stage) || isTransformStream(stage)
}

function compose(...streams) {
  if (streams.length === 0) throw ERR_MISSING_ARGS('streams')
  if (streams.length === 1) return Duplex.from(streams[0])
  const given = [...streams]
  const lastIndex = streams.length - 1
  if (typeof streams[0] === 'function') streams[0] = Duplex.from(streams[0])
  if (typeof streams[lastIndex] === 'function') streams[lastIndex] = Duplex.from(streams[lastIndex])
  for (let i = 0; i < streams.length; i++) {
    const stage = streams[i]
    if (!isNodeStream(stage) && !isWebStream(stage)) continue
    if (i < lastIndex && !canRead(stage)) throw ERR_INVALID_ARG_VALUE(`streams[${i}]`, given[i], 'must be readable')
    if (i > 0 && !canWrite(stage)) throw ERR_INVALID_ARG_VALUE(`streams[${i}]`, given[i], 'must be writable')
  }

  // A destroy waits for the pipeline's end; the rest waits in the relay.
  let pendingDestroy = null
  let pipelineOver = false
  let duplex

  const onPipelineDone = (err) => {
    pipelineOver = true
    const cb = pendingDestroy
    pendingDestroy = null
    if (cb) cb(err)
    else if (err) duplex.destroy(err)
    else if (!readable && !writable) duplex.destroy()
  }

  const head = streams[0]
  const tail = pipeline(streams, onPipelineDone)
  const writable = !!canWrite(head)
  const readable = !!canRead(tail)
  duplex = new Duplex({
    writableObjectMode: !!head?.writableObjectMode,
    readableObjectMode: !!tail?.readableObjectMode,
    writable,
    readable
  })
  const relay = new Relay(duplex)

  if (writable) {
    if (isNodeStream(head)) {
      relay.writeTo(head)
    } else if (isWebStream(head)) {
      const writer = (isTransformStream(head) ? head.writable : head).getWriter()
      // A write's own rejection shows again on writer.ready, where it is met.
      duplex._write = async function (chunk, encoding, callback) {
        try {
          await writer.ready
          writer.write(chunk).catch(() => {})
          callback()
        } catch (err) {
          callback(err)
        }
      }
      duplex._final = async function (callback) {
        try {
          await writer.ready
          writer.close().catch(() => {})
          relay.onFinish = callback
        } catch (err) {
          callback(err)
        }
      }
    }
    // The composed stream has finished once everything written came out of the last stage.
    eos(isTransformStream(tail) ? tail.readable : tail, () => relay.finished())
  }

  if (readable) {
    if (isNodeStream(tail)) {
      relay.readFrom(tail)
    } else if (isWebStream(tail)) {
      const reader = (isTransformStream(tail) ? tail.readable : tail).getReader()
      duplex._read = async function () {
        for (;;) {
          try {
            const { value, done } = await reader.read()
            if (!duplex.push(value)) return
            if (done) {
              duplex.push(null)
              return
            }
          } catch {
            return
          }
        }
      }
    }
  }

  // Destroyed before the pipeline ended: the inner stages are stopped (an AbortError if no
  // error was given) and the destroy completes when the pipeline has.
  duplex._destroy = function (err, callback) {
    if (!err && !pipelineOver) err = new AbortError()
    relay.clear()
    if (pipelineOver) {
      callback(err)
    } else {
      pendingDestroy = callback
      if (isNodeStream(tail)) destroyer(tail, err)
    }
  }
  return duplex
}

export default compose
