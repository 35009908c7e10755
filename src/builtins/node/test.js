// node:test: the test function and its companions (describe/it, hooks, run, mock) over
// internal:test/node_harness, node_files and node_mocking.
var { test, suite, before, after, beforeEach, afterEach } = require("internal:test/node_harness");

var sharedMock;

function run(options) {
  return require("internal:test/node_files").run(options);
}

Object.assign(test, { after, afterEach, before, beforeEach, describe: suite, it: test, run, suite, test });

// Made on first use: most test files never mock.
Object.defineProperty(test, "mock", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    if (sharedMock === @undefined) {
      var { MockTracker } = require("internal:test/node_mocking");
      sharedMock = new MockTracker();
    }
    return sharedMock;
  },
});

export default test;
