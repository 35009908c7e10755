var moduleExports = {};

/* replacement start */


/* replacement end */

const { PromisePrototypeThen, SymbolAsyncIterator, SymbolIterator } = require("internal:primordials")
const { Buffer } = require("node:buffer")
const { ERR_INVALID_ARG_TYPE, ERR_STREAM_NULL_VALUES } = require("internal:shared").codes
// Only an object or a function can be a thenable: reading .then on a number or a boolean takes
// the engine's uncached path, and awaiting any other primitive gives it back unchanged.
function isThenable(value) {
  return (typeof value === 'object' ? value !== null : typeof value === 'function') && typeof value.then === 'function'
}
function from(Readable, iterable, opts) {
  let iterator
  if (typeof iterable === 'string' || iterable instanceof Buffer) {
    return new Readable({
      objectMode: true,
      ...opts,
      read() {
        this.push(iterable)
        this.push(null)
      }
    })
  }
  let isAsync
  if (iterable && iterable[SymbolAsyncIterator]) {
    isAsync = true
    iterator = iterable[SymbolAsyncIterator]()
  } else if (iterable && iterable[SymbolIterator]) {
    isAsync = false
    iterator = iterable[SymbolIterator]()
  } else {
    throw ERR_INVALID_ARG_TYPE('iterable', ['Iterable'], iterable)
  }
  const readable = new Readable({
    objectMode: true,
    highWaterMark: 1,
    // TODO(ronag): What options should be allowed?
    ...opts
  })

  // Flag to protect against _read
  // being called before last iteration completion.
  let reading = false
  let isAsyncValues = false
  readable._read = function () {
    if (!reading) {
      reading = true
      if (isAsync) nextAsync()
      else if (isAsyncValues) nextSyncWithAsyncValues()
      else nextSyncWithSyncValues()
    }
  }
  readable._destroy = function (error, cb) {
    PromisePrototypeThen(
      close(error),
      () => process.nextTick(cb, error),
      // nextTick is here in case cb throws
      (e) => process.nextTick(cb, e || error)
    )
  }
  async function close(error) {
    const hadError = error !== undefined && error !== null
    const hasThrow = typeof iterator.throw === 'function'
    if (hadError && hasThrow) {
      const { value, done } = await iterator.throw(error)
      await value
      if (done) {
        return
      }
    }
    if (typeof iterator.return === 'function') {
      const { value } = await iterator.return()
      await value
    }
  }

  // Three loops, as node's: a sync iterable makes no promise per read until one of its values
  // needs awaiting.
  function nextSyncWithSyncValues() {
    for (;;) {
      try {
        const { value, done } = iterator.next()
        if (done) {
          readable.push(null)
          return
        }
        if (isThenable(value)) return changeToAsyncValues(value)
        if (value === null) {
          reading = false
          throw ERR_STREAM_NULL_VALUES()
        }
        if (readable.push(value)) continue
        reading = false
      } catch (err) {
        readable.destroy(err)
      }
      break
    }
  }
  async function changeToAsyncValues(value) {
    isAsyncValues = true
    try {
      const res = await value
      if (res === null) {
        reading = false
        throw ERR_STREAM_NULL_VALUES()
      }
      if (readable.push(res)) {
        nextSyncWithAsyncValues()
        return
      }
      reading = false
    } catch (err) {
      readable.destroy(err)
    }
  }
  async function nextSyncWithAsyncValues() {
    for (;;) {
      try {
        const { value, done } = iterator.next()
        if (done) {
          readable.push(null)
          return
        }
        const res = isThenable(value) ? await value : value
        if (res === null) {
          reading = false
          throw ERR_STREAM_NULL_VALUES()
        }
        if (readable.push(res)) continue
        reading = false
      } catch (err) {
        readable.destroy(err)
      }
      break
    }
  }
  // The try encloses the loop, not each turn: entered once per value it made every resume of
  // this function dearer. A throw ends the loop either way.
  async function nextAsync() {
    try {
      for (;;) {
        const { value, done } = await iterator.next()
        if (done) {
          readable.push(null)
          return
        }
        const res = isThenable(value) ? await value : value
        if (res === null) {
          reading = false
          throw ERR_STREAM_NULL_VALUES()
        }
        if (!readable.push(res)) {
          reading = false
          return
        }
      }
    } catch (err) {
      readable.destroy(err)
    }
  }
  return readable
}
moduleExports = from

export default moduleExports;
