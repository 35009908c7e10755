// node:stream's PassThrough: a Transform that hands every chunk on unchanged.
// Functions of built-in code are not constructors: each constructor is made as script code.
var PassThrough = require("internal:shared").constructorFor("PassThrough", "options", initPassThrough, 9);
const { ObjectSetPrototypeOf } = require("internal:primordials")
const Transform = require("internal:streams/transform")

ObjectSetPrototypeOf(PassThrough.prototype, Transform.prototype)
ObjectSetPrototypeOf(PassThrough, Transform)

function initPassThrough(options) {
  if (!(this instanceof PassThrough)) return new PassThrough(options)
  Transform.call(this, options)
}

PassThrough.prototype._transform = function (chunk, encoding, cb) {
  cb(null, chunk)
}

export default PassThrough
