// node:test: node's test runner for programs (`import test from "node:test"`), Node 20's own
// lib/test.js (MIT, Copyright Node.js contributors; see LICENSE.streams) over
// internal:test/node_tests, node_mocking, node_reporting and node_run.
var { test, suite, before, after, beforeEach, afterEach } = require("internal:test/node_tests");

var lazyMock;

function run(options) {
  return require("internal:test/node_run").run(options);
}

Object.assign(test, {
  after,
  afterEach,
  before,
  beforeEach,
  describe: suite,
  it: test,
  run,
  suite,
  test,
});

Object.defineProperty(test, "mock", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    if (lazyMock === @undefined) {
      var { MockTracker } = require("internal:test/node_mocking");
      lazyMock = new MockTracker();
    }
    return lazyMock;
  },
});

export default test;
