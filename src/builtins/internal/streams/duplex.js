// node:stream's Duplex: a Readable that is also a Writable. Its prototype chain is Readable's;
// Writable's methods and accessors are copied on, and `instanceof Writable` holds through
// Writable's own hasInstance.
// Functions of built-in code are not constructors: each constructor is made as script code.
var Duplex = require("internal:shared").constructorFor("Duplex", "options", initDuplex, 7);
const { ObjectDefineProperty, ObjectGetOwnPropertyDescriptor, ObjectKeys, ObjectSetPrototypeOf } =
  require("internal:primordials")
const Readable = require("internal:streams/readable")
const Writable = require("internal:streams/writable")

ObjectSetPrototypeOf(Duplex.prototype, Readable.prototype)
ObjectSetPrototypeOf(Duplex, Readable)

for (const name of ObjectKeys(Writable.prototype)) {
  if (!Duplex.prototype[name]) Duplex.prototype[name] = Writable.prototype[name]
}
// Writable's destroy, as node's Duplex has: it fails the writes and end() callbacks still
// waiting, then destroys both sides.
Duplex.prototype.destroy = Writable.prototype.destroy
for (const name of [
  'writable', 'writableHighWaterMark', 'writableObjectMode', 'writableBuffer', 'writableLength',
  'writableFinished', 'writableCorked', 'writableEnded', 'writableNeedDrain'
]) {
  ObjectDefineProperty(Duplex.prototype, name, { __proto__: null, ...ObjectGetOwnPropertyDescriptor(Writable.prototype, name) })
}

// A side turned off at construction starts out as if it had already ended.
function initDuplex(options) {
  if (!(this instanceof Duplex)) return new Duplex(options)
  Readable.call(this, options)
  Writable.call(this, options)
  this.allowHalfOpen = !options || options.allowHalfOpen !== false
  if (options && options.readable === false) {
    const state = this._readableState
    state.readable = false
    state.ended = true
    state.endEmitted = true
  }
  if (options && options.writable === false) {
    const state = this._writableState
    state.writable = false
    state.ending = true
    state.ended = true
    state.finished = true
  }
}

// Destroyed only when both sides are; setting it (old code manages it by hand) sets both.
ObjectDefineProperty(Duplex.prototype, 'destroyed', {
  __proto__: null,
  get() {
    const r = this._readableState
    const w = this._writableState
    return r !== undefined && w !== undefined && r.destroyed && w.destroyed
  },
  set(value) {
    const r = this._readableState
    const w = this._writableState
    if (r && w) {
      r.destroyed = value
      w.destroyed = value
    }
  }
})

let adapters
function webAdapters() {
  return adapters === undefined ? (adapters = require("internal:webstreams_adapters")) : adapters
}
Duplex.fromWeb = function (pair, options) {
  return webAdapters().newStreamDuplexFromReadableWritablePair(pair, options)
}
Duplex.toWeb = function (duplex) {
  return webAdapters().newReadableWritablePairFromDuplex(duplex)
}

let duplexify
Duplex.from = function (body) {
  if (!duplexify) duplexify = require("internal:streams/duplexify")
  return duplexify(body, 'body')
}

export default Duplex
