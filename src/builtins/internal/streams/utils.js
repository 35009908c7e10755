// What a value is, as streams see it: node streams (by their states, or by duck typing for old
// emitter streams), web streams, http messages, and how far along a stream is. The questions
// answer null when they do not apply to the value.
const { SymbolAsyncIterator, SymbolIterator, SymbolFor } = require("internal:primordials")

// Registered symbols: streams of other copies of the stream code answer them too.
const kIsDestroyed = SymbolFor('nodejs.stream.destroyed')
const kIsErrored = SymbolFor('nodejs.stream.errored')
const kIsReadable = SymbolFor('nodejs.stream.readable')
const kIsWritable = SymbolFor('nodejs.stream.writable')
const kIsDisturbed = SymbolFor('nodejs.stream.disturbed')
const kIsClosedPromise = SymbolFor('nodejs.webstream.isClosedPromise')
const kControllerErrorFunction = SymbolFor('nodejs.webstream.controllerErrorFunction')

// Whether each named member of `value` is a function (duck typing: old emitter streams and
// streams of other copies of this code have no class to test).
function hasMethods(value, names) {
  for (let i = 0; i < names.length; i++) {
    if (typeof value[names[i]] !== 'function') return false
  }
  return true
}

const readableMethods = ['pipe', 'on']
const pauseMethods = ['pause', 'resume']
const writableMethods = ['write', 'on']
const duplexMethods = ['pipe', 'on', 'write']
const webReadableMethods = ['pipeThrough', 'getReader', 'cancel']
const webWritableMethods = ['getWriter', 'abort']

// A readable node stream: it pipes and emits. A Duplex counts only with its readable side on;
// a Writable (which has pipe too, to throw) never does. `strict` asks for pause and resume.
function isReadableNodeStream(value, strict) {
  if (!value || !hasMethods(value, readableMethods)) return false
  if (strict && !hasMethods(value, pauseMethods)) return false
  if (!value._writableState) return true
  const readableSide = value._readableState
  return !!readableSide && readableSide.readable !== false
}

function isWritableNodeStream(value) {
  if (!value || !hasMethods(value, writableMethods)) return false
  return !value._readableState || value._writableState?.writable !== false
}

function isDuplexNodeStream(value) {
  return !!value && !!value._readableState && hasMethods(value, duplexMethods)
}

function isNodeStream(value) {
  if (!value) return false
  if (value._readableState || value._writableState) return true
  return typeof value.on === 'function' && (typeof value.write === 'function' || typeof value.pipe === 'function')
}

function isReadableStream(value) {
  return !!value && !isNodeStream(value) && hasMethods(value, webReadableMethods)
}

function isWritableStream(value) {
  return !!value && !isNodeStream(value) && hasMethods(value, webWritableMethods)
}

function isTransformStream(value) {
  return !!value && !isNodeStream(value) && typeof value.readable === 'object' && typeof value.writable === 'object'
}

function isWebStream(obj) {
  return isReadableStream(obj) || isWritableStream(obj) || isTransformStream(obj)
}

// isAsync true or false asks for that kind of iterator only.
function isIterable(obj, isAsync) {
  if (obj == null) return false
  if (isAsync !== false && typeof obj[SymbolAsyncIterator] === 'function') return true
  return isAsync !== true && typeof obj[SymbolIterator] === 'function'
}

function isDestroyed(stream) {
  if (!isNodeStream(stream)) return null
  const state = stream._writableState || stream._readableState
  return !!(stream.destroyed || stream[kIsDestroyed] || state?.destroyed)
}

// end() was called (an errored stream has not ended).
function isWritableEnded(stream) {
  if (!isWritableNodeStream(stream)) return null
  if (stream.writableEnded === true) return true
  const state = stream._writableState
  if (state?.errored) return false
  if (typeof state?.ended !== 'boolean') return null
  return state.ended
}

// 'finish' was emitted; not `strict`, an ended stream with nothing left to write counts too.
function isWritableFinished(writable, strict) {
  if (!isWritableNodeStream(writable)) return null
  if (writable.writableFinished === true) return true
  const state = writable._writableState
  if (state?.errored) return false
  if (typeof state?.finished !== 'boolean') return null
  return !!(state.finished || (strict === false && state.ended === true && state.length === 0))
}

function isReadableEnded(stream) {
  if (!isReadableNodeStream(stream)) return null
  if (stream.readableEnded === true) return true
  const state = stream._readableState
  if (!state || state.errored) return false
  if (typeof state.ended !== 'boolean') return null
  return state.ended
}

// 'end' was emitted; not `strict`, an ended stream with nothing left to read counts too.
function isReadableFinished(readable, strict) {
  if (!isReadableNodeStream(readable)) return null
  const state = readable._readableState
  if (state?.errored) return false
  if (typeof state?.endEmitted !== 'boolean') return null
  return !!(state.endEmitted || (strict === false && state.ended === true && state.length === 0))
}

// Can still be read from: not destroyed, readable, and 'end' not reached.
function isReadable(stream) {
  if (stream && stream[kIsReadable] != null) return stream[kIsReadable]
  if (typeof stream?.readable !== 'boolean') return null
  if (isDestroyed(stream)) return false
  return isReadableNodeStream(stream) && stream.readable && !isReadableFinished(stream)
}

function isWritable(stream) {
  if (stream && stream[kIsWritable] != null) return stream[kIsWritable]
  if (typeof stream?.writable !== 'boolean') return null
  if (isDestroyed(stream)) return false
  return isWritableNodeStream(stream) && stream.writable && !isWritableEnded(stream)
}

// Nothing more will happen on the sides asked about (both unless opts turns one off).
function isFinished(stream, opts) {
  if (!isNodeStream(stream)) return null
  if (isDestroyed(stream)) return true
  if (opts?.readable !== false && isReadable(stream)) return false
  if (opts?.writable !== false && isWritable(stream)) return false
  return true
}

function isWritableErrored(stream) {
  if (!isNodeStream(stream)) return null
  if (stream.writableErrored) return stream.writableErrored
  return stream._writableState?.errored ?? null
}

function isReadableErrored(stream) {
  if (!isNodeStream(stream)) return null
  if (stream.readableErrored) return stream.readableErrored
  return stream._readableState?.errored ?? null
}

function isClosed(stream) {
  if (!isNodeStream(stream)) return null
  if (typeof stream.closed === 'boolean') return stream.closed
  const w = stream._writableState
  const r = stream._readableState
  if (typeof w?.closed === 'boolean' || typeof r?.closed === 'boolean') return w?.closed || r?.closed
  if (typeof stream._closed === 'boolean' && isOutgoingMessage(stream)) return stream._closed
  return null
}

// http's outgoing messages have no stream states; these boolean fields tell them.
const outgoingMessageFlags = ['_closed', '_defaultKeepAlive', '_removedConnection', '_removedContLen']

function isOutgoingMessage(stream) {
  for (let i = 0; i < outgoingMessageFlags.length; i++) {
    if (typeof stream[outgoingMessageFlags[i]] !== 'boolean') return false
  }
  return true
}

function isServerResponse(stream) {
  return typeof stream._sent100 === 'boolean' && isOutgoingMessage(stream)
}

// An http server's request (an upgrade or CONNECT request is left to its socket).
function isServerRequest(stream) {
  return typeof stream._consuming === 'boolean' && typeof stream._dumped === 'boolean' && stream.req?.upgradeOrConnect === undefined
}

function willEmitClose(stream) {
  if (!isNodeStream(stream)) return null
  const state = stream._writableState || stream._readableState
  if (!state) return isServerResponse(stream)
  return !!(state.autoDestroy && state.emitClose && state.closed === false)
}

// Read from, or aborted: a body that can no longer be read whole.
function isDisturbed(stream) {
  return !!(stream && (stream[kIsDisturbed] ?? (stream.readableDidRead || stream.readableAborted)))
}

function isErrored(stream) {
  return !!(
    stream &&
    (stream[kIsErrored] ??
      stream.readableErrored ??
      stream.writableErrored ??
      stream._readableState?.errorEmitted ??
      stream._writableState?.errorEmitted ??
      stream._readableState?.errored ??
      stream._writableState?.errored)
  )
}

export default {
  isDestroyed,
  kIsDestroyed,
  isDisturbed,
  kIsDisturbed,
  isErrored,
  kIsErrored,
  isReadable,
  kIsReadable,
  kIsClosedPromise,
  kControllerErrorFunction,
  kIsWritable,
  isClosed,
  isDuplexNodeStream,
  isFinished,
  isIterable,
  isReadableNodeStream,
  isReadableStream,
  isReadableEnded,
  isReadableFinished,
  isReadableErrored,
  isNodeStream,
  isWebStream,
  isWritable,
  isWritableNodeStream,
  isWritableStream,
  isWritableEnded,
  isWritableFinished,
  isWritableErrored,
  isServerRequest,
  isServerResponse,
  willEmitClose,
  isTransformStream
}
