// Duplex.from: a Duplex made of whatever body it is given: a stream or half of one, a web
// stream, an async function over the written chunks, an iterable, a Blob, a promise, or a
// { readable, writable } pair.
const bufferModule = require("node:buffer")
const {
  isReadable,
  isWritable,
  isIterable,
  isNodeStream,
  isReadableNodeStream,
  isWritableNodeStream,
  isDuplexNodeStream,
  isReadableStream,
  isWritableStream
} = require("internal:streams/utils")
const eos = require("internal:streams/end-of-stream")
const {
  AbortError,
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_RETURN_VALUE }
} = require("internal:shared")
const { destroyer } = require("internal:streams/destroy")
const Duplex = require("internal:streams/duplex")
const Readable = require("internal:streams/readable")
const Writable = require("internal:streams/writable")
const { createDeferredPromise } = require("internal:shared")
const from = require("internal:streams/from")
const { FunctionPrototypeCall } = require("internal:primordials")

const Blob = globalThis.Blob || bufferModule.Blob
const AbortController = globalThis.AbortController

// Its own class, so that the streams it makes show what they are.
class Duplexify extends Duplex {}

const kBodyTypes = [
  'Blob',
  'ReadableStream',
  'WritableStream',
  'Stream',
  'Iterable',
  'AsyncIterable',
  'Function',
  '{ readable, writable } pair',
  'Promise'
]

function duplexify(body, name) {
  if (isDuplexNodeStream(body)) return body
  if (isReadableNodeStream(body)) return joinPair({ readable: body })
  if (isWritableNodeStream(body)) return joinPair({ writable: body })
  if (isNodeStream(body)) return joinPair({ writable: false, readable: false })
  if (isReadableStream(body)) return joinPair({ readable: Readable.fromWeb(body) })
  if (isWritableStream(body)) return joinPair({ writable: Writable.fromWeb(body) })
  if (typeof body === 'function') return fromFunction(body, name)
  if (typeof Blob !== 'undefined' && body instanceof Blob) return duplexify(body.arrayBuffer())
  if (isIterable(body)) return from(Duplexify, body, { objectMode: true, writable: false })
  if (isReadableStream(body?.readable) && isWritableStream(body?.writable)) return Duplexify.fromWeb(body)
  if (typeof body?.writable === 'object' || typeof body?.readable === 'object') {
    const readable = body.readable ? (isReadableNodeStream(body.readable) ? body.readable : duplexify(body.readable)) : undefined
    const writable = body.writable ? (isWritableNodeStream(body.writable) ? body.writable : duplexify(body.writable)) : undefined
    return joinPair({ readable, writable })
  }
  const then = body?.then
  if (typeof then === 'function') {
    // A promise is a readable side of one chunk (none if it gives null or undefined).
    let stream
    FunctionPrototypeCall(
      then,
      body,
      (value) => {
        if (value != null) stream.push(value)
        stream.push(null)
      },
      (err) => {
        destroyer(stream, err)
      }
    )
    return (stream = new Duplexify({ objectMode: true, writable: false, read() {} }))
  }
  throw ERR_INVALID_ARG_TYPE(name, kBodyTypes, body)
}

// fn(source, { signal }) reads the written chunks from `source`. What it returns is the readable
// side: an iterable, or a promise when it only consumes (it must then give nothing).
function fromFunction(fn, name) {
  const { value, write, final, destroy } = runOverWrites(fn)
  if (isIterable(value)) return from(Duplexify, value, { objectMode: true, write, final, destroy })
  const then = value?.then
  if (typeof then !== 'function') {
    throw ERR_INVALID_RETURN_VALUE('Iterable, AsyncIterable or AsyncFunction', name, value)
  }
  let stream
  const consumed = FunctionPrototypeCall(
    then,
    value,
    (result) => {
      if (result != null) throw ERR_INVALID_RETURN_VALUE('nully', 'body', result)
    },
    (err) => {
      destroyer(stream, err)
    }
  )
  return (stream = new Duplexify({
    objectMode: true,
    readable: false,
    write,
    // Finished once the function has consumed everything and returned.
    final(cb) {
      final(async () => {
        try {
          await consumed
          process.nextTick(cb, null)
        } catch (err) {
          process.nextTick(cb, err)
        }
      })
    },
    destroy
  }))
}

// Calls fn with an async iterator fed by the stream's writes: each write waits until the
// iterator takes its chunk, and end() makes it return.
function runOverWrites(fn) {
  let next = createDeferredPromise()
  const controller = new AbortController()
  const signal = controller.signal
  async function* writtenChunks() {
    for (;;) {
      const { chunk, done, cb } = await next.promise
      process.nextTick(cb)
      if (done) return
      if (signal.aborted) throw new AbortError(undefined, { cause: signal.reason })
      next = createDeferredPromise()
      yield chunk
    }
  }
  const value = fn(writtenChunks(), { signal })
  return {
    value,
    write(chunk, encoding, cb) {
      next.resolve({ chunk, done: false, cb })
    },
    final(cb) {
      next.resolve({ done: true, cb })
    },
    destroy(err, cb) {
      controller.abort()
      cb(err)
    }
  }
}

// The plumbing of a Duplex that stands for inner node streams: its writes go into one with that
// stream's back-pressure, its reads come out of another. What waits on an inner stream's event
// (a write on 'drain', end() on the finish, a read on 'readable') waits in one slot.
class Relay {
  constructor(duplex) {
    this.duplex = duplex
    this.onDrain = null
    this.onFinish = null
    this.onReadable = null
  }

  writeTo(w) {
    this.duplex._write = (chunk, encoding, callback) => {
      if (w.write(chunk, encoding)) callback()
      else this.onDrain = callback
    }
    this.duplex._final = (callback) => {
      w.end()
      this.onFinish = callback
    }
    w.on('drain', () => {
      const cb = this.onDrain
      if (cb) {
        this.onDrain = null
        cb()
      }
    })
  }

  // The end() of the Duplex completes: what it wrote is all through.
  finished() {
    const cb = this.onFinish
    if (cb) {
      this.onFinish = null
      cb()
    }
  }

  readFrom(r) {
    const duplex = this.duplex
    const read = () => {
      for (;;) {
        const chunk = r.read()
        if (chunk === null) {
          this.onReadable = read
          return
        }
        if (!duplex.push(chunk)) return
      }
    }
    r.on('readable', () => {
      const cb = this.onReadable
      if (cb) {
        this.onReadable = null
        cb()
      }
    })
    r.on('end', () => duplex.push(null))
    duplex._read = read
  }

  clear() {
    this.onDrain = null
    this.onFinish = null
    this.onReadable = null
  }
}

// One Duplex over a readable and a writable stream (either may be missing). An old-style
// readable without read() is wrapped first.
function joinPair(pair) {
  const r = pair.readable && typeof pair.readable.read !== 'function' ? Readable.wrap(pair.readable) : pair.readable
  const w = pair.writable
  let readable = !!isReadable(r)
  let writable = !!isWritable(w)
  let pendingDestroy = null
  // Set once either side has ended or failed.
  let sideOver = false
  let duplex

  const onSideDone = (err) => {
    sideOver = true
    const cb = pendingDestroy
    pendingDestroy = null
    if (cb) cb(err)
    else if (err) duplex.destroy(err)
  }

  duplex = new Duplexify({
    readableObjectMode: !!r?.readableObjectMode,
    writableObjectMode: !!w?.writableObjectMode,
    readable,
    writable
  })
  const relay = new Relay(duplex)

  if (writable) {
    eos(w, (err) => {
      writable = false
      if (err) destroyer(r, err)
      onSideDone(err)
    })
    relay.writeTo(w)
    w.on('finish', () => relay.finished())
  }

  if (readable) {
    eos(r, (err) => {
      readable = false
      if (err) destroyer(r, err)
      onSideDone(err)
    })
    relay.readFrom(r)
  }

  // Destroyed while its sides still run: they are destroyed too (with an AbortError if no
  // error was given), and the destroy completes when one of them reports back.
  duplex._destroy = function (err, callback) {
    if (!err && !sideOver) err = new AbortError()
    relay.clear()
    if (sideOver) {
      callback(err)
    } else {
      pendingDestroy = callback
      destroyer(w, err)
      destroyer(r, err)
    }
  }
  return duplex
}

duplexify.Relay = Relay
export default duplexify
