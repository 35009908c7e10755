// The old Stream base: an EventEmitter with the first pipe(), kept for code that subclasses
// Stream directly. Readable has its own pipe; this one only moves 'data' to write() and pauses on
// a full destination.
// Functions of built-in code are not constructors: each constructor is made as script code.
var Stream = require("internal:shared").constructorFor("Stream", "opts", initStream, 4);
const { ArrayIsArray, ObjectSetPrototypeOf } = require("internal:primordials")
const { EventEmitter } = require("node:events")

function initStream(opts) {
  EventEmitter.call(this, opts)
}
ObjectSetPrototypeOf(Stream.prototype, EventEmitter.prototype)
ObjectSetPrototypeOf(Stream, EventEmitter)

Stream.prototype.pipe = function (dest, options) {
  const source = this
  const ends = !dest._isStdio && (!options || options.end !== false)
  let ended = false
  const onData = (chunk) => {
    if (dest.writable && dest.write(chunk) === false && source.pause) source.pause()
  }
  const onDrain = () => {
    if (source.readable && source.resume) source.resume()
  }
  // The destination is ended (or, on 'close', destroyed) once only.
  const onEnd = () => {
    if (ended) return
    ended = true
    dest.end()
  }
  const onClose = () => {
    if (ended) return
    ended = true
    if (typeof dest.destroy === 'function') dest.destroy()
  }
  // An error unhooks the pipe; it is thrown on if nobody else listens for it.
  function onError(err) {
    detach()
    if (typeof this.listenerCount === 'function' && this.listenerCount('error') === 0) this.emit('error', err)
  }
  const detach = () => {
    source.removeListener('data', onData)
    dest.removeListener('drain', onDrain)
    source.removeListener('end', onEnd)
    source.removeListener('close', onClose)
    source.removeListener('error', onError)
    dest.removeListener('error', onError)
    source.removeListener('end', detach)
    source.removeListener('close', detach)
    dest.removeListener('close', detach)
  }
  source.on('data', onData)
  dest.on('drain', onDrain)
  if (ends) {
    source.on('end', onEnd)
    source.on('close', onClose)
  }
  prependListener(source, 'error', onError)
  prependListener(dest, 'error', onError)
  source.on('end', detach)
  source.on('close', detach)
  dest.on('close', detach)
  dest.emit('pipe', source)
  return dest
}

// Puts fn first among the event's listeners, also on emitters of other event libraries that
// have no prependListener (they keep listeners in _events, as a function or an array).
function prependListener(emitter, event, fn) {
  if (typeof emitter.prependListener === 'function') return emitter.prependListener(event, fn)
  const events = emitter._events
  if (!events || !events[event]) emitter.on(event, fn)
  else if (ArrayIsArray(events[event])) events[event].unshift(fn)
  else events[event] = [fn, events[event]]
}

export default { Stream, prependListener }
