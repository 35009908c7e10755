// Readable.from: an object-mode stream over an iterable. A sync iterable of plain values is
// pulled in a plain loop with no promise per value; the first thenable it yields switches the
// pulling to a loop that awaits.
const { PromisePrototypeThen, SymbolAsyncIterator, SymbolIterator } = require("internal:primordials")
const { Buffer } = require("node:buffer")
const { ERR_INVALID_ARG_TYPE, ERR_STREAM_NULL_VALUES } = require("internal:shared").codes

// Only an object or a function can be a thenable: reading .then on a number or a boolean takes
// the engine's uncached path, and awaiting any other primitive gives it back unchanged.
function isThenable(value) {
  return (typeof value === 'object' ? value !== null : typeof value === 'function') && typeof value.then === 'function'
}

function from(Readable, iterable, opts) {
  // A string or a buffer is one chunk, not a sequence of characters or bytes.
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
  let iterator
  let isAsync = false
  if (iterable && iterable[SymbolAsyncIterator]) {
    isAsync = true
    iterator = iterable[SymbolAsyncIterator]()
  } else if (iterable && iterable[SymbolIterator]) {
    iterator = iterable[SymbolIterator]()
  } else {
    throw ERR_INVALID_ARG_TYPE('iterable', ['Iterable'], iterable)
  }

  const stream = new Readable({ objectMode: true, highWaterMark: 1, ...opts })
  // A pull loop is running (or waiting on a promise): _read must not start a second one.
  let pulling = false
  let awaitsValues = false

  stream._read = function () {
    if (pulling) return
    pulling = true
    if (isAsync) pullAsync()
    else if (awaitsValues) pullSyncAwaiting()
    else pullSync()
  }
  stream._destroy = function (err, cb) {
    // nextTick, so that a throwing cb does not turn into a rejection here.
    PromisePrototypeThen(
      closeIterator(err),
      () => process.nextTick(cb, err),
      (closeErr) => process.nextTick(cb, closeErr || err)
    )
  }

  // An iterator left early is told why (throw) or just closed (return); both may be async.
  async function closeIterator(err) {
    if (err !== undefined && err !== null && typeof iterator.throw === 'function') {
      const { value, done } = await iterator.throw(err)
      await value
      if (done) return
    }
    if (typeof iterator.return === 'function') {
      const { value } = await iterator.return()
      await value
    }
  }

  // Pushes one value; false once the stream wants no more for now. A null value is an error,
  // since pushing it would end the stream.
  function deliver(value) {
    if (value === null) {
      pulling = false
      throw ERR_STREAM_NULL_VALUES()
    }
    if (stream.push(value)) return true
    pulling = false
    return false
  }

  // One try around the whole loop: a try entered per value made every turn dearer.
  function pullSync() {
    try {
      for (;;) {
        const { value, done } = iterator.next()
        if (done) {
          stream.push(null)
          return
        }
        if (isThenable(value)) {
          awaitFirstValue(value)
          return
        }
        if (!deliver(value)) return
      }
    } catch (err) {
      stream.destroy(err)
    }
  }

  async function awaitFirstValue(promise) {
    awaitsValues = true
    try {
      if (deliver(await promise)) pullSyncAwaiting()
    } catch (err) {
      stream.destroy(err)
    }
  }

  async function pullSyncAwaiting() {
    try {
      for (;;) {
        const { value, done } = iterator.next()
        if (done) {
          stream.push(null)
          return
        }
        if (!deliver(isThenable(value) ? await value : value)) return
      }
    } catch (err) {
      stream.destroy(err)
    }
  }

  async function pullAsync() {
    try {
      for (;;) {
        const { value, done } = await iterator.next()
        if (done) {
          stream.push(null)
          return
        }
        if (!deliver(isThenable(value) ? await value : value)) return
      }
    } catch (err) {
      stream.destroy(err)
    }
  }

  return stream
}

export default from
