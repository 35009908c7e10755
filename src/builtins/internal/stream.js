// node:stream: the Stream base with the stream classes, helpers and operators hung on it, as
// node exports them.
const { Buffer } = require("node:buffer")
const { ObjectDefineProperty, ObjectKeys, ReflectApply } = require("internal:primordials")
const PromiseResolve = Promise.resolve.bind(Promise)
const {
  promisify: { custom: customPromisify },
  codes: { ERR_ILLEGAL_CONSTRUCTOR }
} = require("internal:shared")
const { streamReturningOperators, promiseReturningOperators } = require("internal:streams/operators")
const compose = require("internal:streams/compose")
const { setDefaultHighWaterMark, getDefaultHighWaterMark } = require("internal:streams/state")
const { pipeline } = require("internal:streams/pipeline")
const { destroyer } = require("internal:streams/destroy")
const eos = require("internal:streams/end-of-stream")
const promises = require("internal:stream/promises")
const utils = require("internal:streams/utils")
const { addAbortSignal } = require("internal:streams/add-abort-signal")

const Stream = require("internal:streams/legacy").Stream
Stream.isDestroyed = utils.isDestroyed
Stream.isDisturbed = utils.isDisturbed
Stream.isErrored = utils.isErrored
Stream.isReadable = utils.isReadable
Stream.isWritable = utils.isWritable
Stream.Readable = require("internal:streams/readable")

// The operators go on Readable.prototype as methods that are not constructors, with the
// operator's own name and length. `wrap` turns the operator's result into what is handed out.
function installOperators(operators, wrap) {
  for (const key of ObjectKeys(operators)) {
    const op = operators[key]
    const method = function (...args) {
      if (new.target) throw ERR_ILLEGAL_CONSTRUCTOR()
      return wrap(ReflectApply(op, this, args))
    }
    ObjectDefineProperty(method, 'name', { __proto__: null, value: op.name })
    ObjectDefineProperty(method, 'length', { __proto__: null, value: op.length })
    ObjectDefineProperty(Stream.Readable.prototype, key, {
      __proto__: null,
      value: method,
      enumerable: false,
      configurable: true,
      writable: true
    })
  }
}
installOperators(streamReturningOperators, (result) => Stream.Readable.from(result))
// Async functions of built-in code settle internal promises: hand out a program's kind.
installOperators(promiseReturningOperators, PromiseResolve)

Stream.Writable = require("internal:streams/writable")
Stream.Duplex = require("internal:streams/duplex")
Stream.Transform = require("internal:streams/transform")
Stream.PassThrough = require("internal:streams/passthrough")
Stream.pipeline = pipeline
Stream.addAbortSignal = addAbortSignal
Stream.duplexPair = require("internal:streams/duplexpair")
Stream.finished = eos
Stream.destroy = destroyer
Stream.compose = compose
Stream.setDefaultHighWaterMark = setDefaultHighWaterMark
Stream.getDefaultHighWaterMark = getDefaultHighWaterMark
ObjectDefineProperty(Stream, 'promises', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return promises
  }
})
// util.promisify(pipeline) and util.promisify(finished) are the promise versions.
ObjectDefineProperty(pipeline, customPromisify, {
  __proto__: null,
  enumerable: true,
  get() {
    return promises.pipeline
  }
})
ObjectDefineProperty(eos, customPromisify, {
  __proto__: null,
  enumerable: true,
  get() {
    return promises.finished
  }
})

Stream.Stream = Stream
Stream._isUint8Array = function isUint8Array(value) {
  return value instanceof Uint8Array
}
Stream._isArrayBufferView = ArrayBuffer.isView
Stream._uint8ArrayToBuffer = function _uint8ArrayToBuffer(chunk) {
  return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength)
}

export default Stream
