// stream.addAbortSignal: the signal's abort destroys a node stream (or errors a web stream's
// controller) with an AbortError whose cause is the signal's reason.
const { SymbolDispose } = require("internal:primordials")
const { AbortError, codes } = require("internal:shared")
const { isNodeStream, isWebStream, kControllerErrorFunction } = require("internal:streams/utils")
const eos = require("internal:streams/end-of-stream")
const { ERR_INVALID_ARG_TYPE } = codes

// Anything with `aborted` passes, as in node: signals of other realms and polyfills included.
function isSignalLike(signal) {
  return typeof signal === 'object' && 'aborted' in signal
}

function addAbortSignal(signal, stream) {
  if (!isSignalLike(signal)) throw ERR_INVALID_ARG_TYPE('signal', 'AbortSignal', signal)
  if (!isNodeStream(stream) && !isWebStream(stream)) {
    throw ERR_INVALID_ARG_TYPE('stream', ['ReadableStream', 'WritableStream', 'Stream'], stream)
  }
  return addAbortSignalNoValidate(signal, stream)
}

let addAbortListener
function addAbortSignalNoValidate(signal, stream) {
  if (!isSignalLike(signal)) return stream
  const nodeStream = isNodeStream(stream)
  const abort = () => {
    const err = new AbortError(undefined, { cause: signal.reason })
    if (nodeStream) stream.destroy(err)
    else stream[kControllerErrorFunction](err)
  }
  if (signal.aborted) {
    abort()
  } else {
    if (addAbortListener === undefined) addAbortListener = require("internal:shared").addAbortListener
    // The listener goes when the stream is done, so a long-lived signal holds no dead streams.
    const disposable = addAbortListener(signal, abort)
    eos(stream, disposable[SymbolDispose])
  }
  return stream
}

export default { addAbortSignal, addAbortSignalNoValidate }
