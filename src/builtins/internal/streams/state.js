// highWaterMark: read from a stream's options, checked, or the default for its mode (which
// stream.setDefaultHighWaterMark changes for streams made afterwards).
const { MathFloor, NumberIsInteger, ObjectDefineProperty } = require("internal:primordials")
const { validateInteger } = require("internal:validators")
const { ERR_INVALID_ARG_VALUE } = require("internal:shared").codes

let defaultBytes = 16 * 1024
let defaultObjects = 16

function getDefaultHighWaterMark(objectMode) {
  return objectMode ? defaultObjects : defaultBytes
}

function setDefaultHighWaterMark(objectMode, value) {
  validateInteger(value, 'value', 0)
  if (objectMode) defaultObjects = value
  else defaultBytes = value
}

// A Duplex takes `highWaterMark` for both sides, else its side's own key.
function getHighWaterMark(state, options, duplexKey, isDuplex) {
  const given = options.highWaterMark != null ? options.highWaterMark : isDuplex ? options[duplexKey] : null
  if (given == null) return getDefaultHighWaterMark(state.objectMode)
  if (!NumberIsInteger(given) || given < 0) {
    throw ERR_INVALID_ARG_VALUE(isDuplex ? `options.${duplexKey}` : 'options.highWaterMark', given)
  }
  return MathFloor(given)
}

// A state's yes/no fields as accessors over one number under `key`, as node keeps them: what is
// set reads back as a boolean. Returns each name's bit, for setting several at once.
function defineFlags(proto, key, names) {
  const bits = { __proto__: null }
  for (let i = 0; i < names.length; i++) {
    const bit = 1 << i
    bits[names[i]] = bit
    ObjectDefineProperty(proto, names[i], {
      __proto__: null,
      enumerable: false,
      configurable: true,
      get() {
        return (this[key] & bit) !== 0
      },
      set(value) {
        if (value) this[key] |= bit
        else this[key] &= ~bit
      }
    })
  }
  return bits
}

export default { getHighWaterMark, getDefaultHighWaterMark, setDefaultHighWaterMark, defineFlags }
