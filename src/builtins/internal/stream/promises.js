// stream/promises: pipeline and finished as promises. pipeline's last argument may be its
// options ({ signal, end }), told apart from a stage by being none of the things a stage can be.
const { ArrayPrototypePop, Promise } = require("internal:primordials")
const { isIterable, isNodeStream, isWebStream } = require("internal:streams/utils")
const { pipelineImpl } = require("internal:streams/pipeline")
const { finished } = require("internal:streams/end-of-stream")

function pipeline(...streams) {
  return new Promise((resolve, reject) => {
    let signal
    let end
    const last = streams[streams.length - 1]
    if (last && typeof last === 'object' && !isNodeStream(last) && !isIterable(last) && !isWebStream(last)) {
      const options = ArrayPrototypePop(streams)
      signal = options.signal
      end = options.end
    }
    pipelineImpl(
      streams,
      (err, value) => {
        if (err) reject(err)
        else resolve(value)
      },
      { signal, end }
    )
  })
}

export default { finished, pipeline }
