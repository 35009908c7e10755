// Readable's iterator helpers. Each runs over the stream's async iterator: map, filter, flatMap,
// drop, take and asIndexedPairs give async generators (node:stream wraps them with
// Readable.from), the others settle a promise. The function's length is what node shows, so the
// parameter lists keep their defaults.
const AbortController = globalThis.AbortController
const {
  codes: { ERR_INVALID_ARG_VALUE, ERR_INVALID_ARG_TYPE, ERR_MISSING_ARGS, ERR_OUT_OF_RANGE },
  AbortError,
  AbortSignalAny,
  deprecate
} = require("internal:shared")
const { validateAbortSignal, validateInteger, validateObject } = require("internal:validators")
const { finished } = require("internal:streams/end-of-stream")
const staticCompose = require("internal:streams/compose")
const { addAbortSignalNoValidate } = require("internal:streams/add-abort-signal")
const { isWritable, isNodeStream } = require("internal:streams/utils")
const {
  ArrayPrototypePush,
  MathFloor,
  Number,
  NumberIsNaN,
  Promise,
  PromiseReject,
  PromiseResolve,
  PromisePrototypeThen,
  Symbol
} = require("internal:primordials")

const kWeakHandler = Symbol('kWeak')
const kResistStopPropagation = Symbol('kResistStopPropagation')
// What a mapping function gives for an item to leave out (filter, forEach), and the end mark.
const kEmpty = Symbol('kEmpty')
const kEof = Symbol('kEof')

function validateOptions(options) {
  if (options != null) validateObject(options, 'options')
  if (options?.signal != null) validateAbortSignal(options.signal, 'options.signal')
}

function validateFn(fn, name) {
  if (typeof fn !== 'function') throw ERR_INVALID_ARG_TYPE(name, ['Function', 'AsyncFunction'], fn)
}

function compose(stream, options) {
  validateOptions(options)
  if (isNodeStream(stream) && !isWritable(stream)) throw ERR_INVALID_ARG_VALUE('stream', stream, 'must be writable')
  const composed = staticCompose(this, stream)
  if (options?.signal) addAbortSignalNoValidate(options.signal, composed)
  return composed
}

function map(fn, options) {
  validateFn(fn, 'fn')
  validateOptions(options)
  let concurrency = 1
  if (options?.concurrency != null) concurrency = MathFloor(options.concurrency)
  let highWaterMark = concurrency - 1
  if (options?.highWaterMark != null) highWaterMark = MathFloor(options.highWaterMark)
  validateInteger(concurrency, 'options.concurrency', 1)
  validateInteger(highWaterMark, 'options.highWaterMark', 0)
  return mapConcurrently(this, fn, concurrency, highWaterMark + concurrency, options?.signal)
}

// Up to `concurrency` calls of fn run at once and their results come out in input order. The
// input is read on only while fewer than `limit` results wait (running or done).
async function* mapConcurrently(stream, fn, concurrency, limit, outerSignal) {
  const signal = AbortSignalAny(outerSignal ? [outerSignal] : [])
  const callOptions = { signal }
  // Result promises in input order, then kEof (or a rejected promise for a failed input).
  const queue = []
  let running = 0
  let stopped = false
  let wakeReader = null
  let wakeFeeder = null

  const wakeReaderNow = () => {
    if (wakeReader !== null) {
      const wake = wakeReader
      wakeReader = null
      wake()
    }
  }
  const letFeederOn = () => {
    if (wakeFeeder !== null && !stopped && running < concurrency && queue.length < limit) {
      const wake = wakeFeeder
      wakeFeeder = null
      wake()
    }
  }
  const onSettled = () => {
    running--
    letFeederOn()
  }
  const onFailed = () => {
    stopped = true
    onSettled()
  }

  async function feed() {
    try {
      for await (const item of stream) {
        if (stopped) return
        if (signal.aborted) throw new AbortError()
        let result
        try {
          result = fn(item, callOptions)
          if (result === kEmpty) continue
          result = PromiseResolve(result)
        } catch (err) {
          result = PromiseReject(err)
        }
        running++
        PromisePrototypeThen(result, onSettled, onFailed)
        queue.push(result)
        wakeReaderNow()
        if (!stopped && (queue.length >= limit || running >= concurrency)) {
          await new Promise((resolve) => {
            wakeFeeder = resolve
          })
        }
      }
      queue.push(kEof)
    } catch (err) {
      const failed = PromiseReject(err)
      PromisePrototypeThen(failed, onSettled, onFailed)
      queue.push(failed)
    } finally {
      stopped = true
      wakeReaderNow()
    }
  }

  feed()
  try {
    for (;;) {
      while (queue.length > 0) {
        const value = await queue[0]
        if (value === kEof) return
        if (signal.aborted) throw new AbortError()
        if (value !== kEmpty) yield value
        queue.shift()
        letFeederOn()
      }
      await new Promise((resolve) => {
        wakeReader = resolve
      })
    }
  } finally {
    // The consumer left (or failed): the feeder stops at its next item.
    stopped = true
    if (wakeFeeder !== null) {
      const wake = wakeFeeder
      wakeFeeder = null
      wake()
    }
  }
}

function asIndexedPairs(opts = undefined) {
  validateOptions(opts)
  const stream = this
  return (async function* asIndexedPairs() {
    let index = 0
    for await (const value of stream) {
      if (opts?.signal?.aborted) throw new AbortError({ cause: opts.signal.reason })
      yield [index++, value]
    }
  })()
}

async function some(predicate, opts = undefined) {
  for await (const unused of filter.call(this, predicate, opts)) return true
  return false
}

async function every(predicate, opts = undefined) {
  validateFn(predicate, 'fn')
  const fails = async (...args) => !(await predicate(...args))
  return !(await some.call(this, fails, opts))
}

async function find(fn, options) {
  for await (const found of filter.call(this, fn, options)) return found
  return undefined
}

async function forEach(fn, options) {
  validateFn(fn, 'fn')
  const each = async (value, callOptions) => {
    await fn(value, callOptions)
    return kEmpty
  }
  for await (const unused of map.call(this, each, options));
}

function filter(fn, options) {
  validateFn(fn, 'fn')
  const keep = async (value, callOptions) => ((await fn(value, callOptions)) ? value : kEmpty)
  return map.call(this, keep, options)
}

function emptyReduceError() {
  const error = ERR_MISSING_ARGS('reduce')
  error.message = 'Reduce of an empty stream requires an initial value'
  return error
}

async function reduce(reducer, accumulator, options) {
  validateFn(reducer, 'reducer')
  validateOptions(options)
  let hasValue = arguments.length > 1
  if (options?.signal?.aborted) {
    const err = new AbortError(undefined, { cause: options.signal.reason })
    // The stream's own 'error' is this same error, already on its way to the caller.
    this.once('error', () => {})
    await finished(this.destroy(err))
    throw err
  }
  // The reducer's signal: aborted by the caller's, and once the reduction is over.
  const controller = new AbortController()
  const signal = controller.signal
  if (options?.signal) {
    options.signal.addEventListener('abort', () => controller.abort(), {
      once: true,
      [kWeakHandler]: this,
      [kResistStopPropagation]: true
    })
  }
  let sawItem = false
  try {
    for await (const value of this) {
      sawItem = true
      if (options?.signal?.aborted) throw new AbortError()
      if (hasValue) {
        accumulator = await reducer(accumulator, value, { signal })
      } else {
        accumulator = value
        hasValue = true
      }
    }
    if (!sawItem && !hasValue) throw emptyReduceError()
  } finally {
    controller.abort()
  }
  return accumulator
}

async function toArray(options) {
  validateOptions(options)
  const items = []
  for await (const value of this) {
    if (options?.signal?.aborted) throw new AbortError(undefined, { cause: options.signal.reason })
    ArrayPrototypePush(items, value)
  }
  return items
}

function flatMap(fn, options) {
  const results = map.call(this, fn, options)
  return (async function* flatMap() {
    for await (const result of results) yield* result
  })()
}

// A count: NaN is 0, a negative one is an error, Infinity stays.
function toCount(number) {
  number = Number(number)
  if (NumberIsNaN(number)) return 0
  if (number < 0) throw ERR_OUT_OF_RANGE('number', '>= 0', number)
  return number
}

function drop(count, opts = undefined) {
  validateOptions(opts)
  count = toCount(count)
  const stream = this
  return (async function* drop() {
    if (opts?.signal?.aborted) throw new AbortError()
    for await (const value of stream) {
      if (opts?.signal?.aborted) throw new AbortError()
      if (count-- <= 0) yield value
    }
  })()
}

function take(count, opts = undefined) {
  validateOptions(opts)
  count = toCount(count)
  const stream = this
  return (async function* take() {
    if (opts?.signal?.aborted) throw new AbortError()
    for await (const value of stream) {
      if (opts?.signal?.aborted) throw new AbortError()
      if (count-- > 0) yield value
      if (count <= 0) return
    }
  })()
}

// asIndexedPairs is deprecated without a code, as in node 20.
const indexedPairsWarning = 'readable.asIndexedPairs will be removed in a future version.'

export default {
  streamReturningOperators: {
    asIndexedPairs: deprecate(asIndexedPairs, indexedPairsWarning),
    drop,
    filter,
    flatMap,
    map,
    take,
    compose
  },
  promiseReturningOperators: { every, forEach, reduce, toArray, some, find }
}
