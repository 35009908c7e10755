// node:inspector/promises: node:inspector with a Session whose post() returns a promise; without a
// debugger it rejects as node's does for a session that is not connected.
var inspector = require("node:inspector");

class Session extends inspector.Session {
  post(method, params) {
    return new Promise((resolve, reject) => {
      super.post(method, params, (error, result) => (error ? reject(error) : resolve(result)));
    });
  }
}

export default {
  open: inspector.open,
  close: inspector.close,
  url: inspector.url,
  waitForDebugger: inspector.waitForDebugger,
  console: inspector.console,
  Session,
  Network: inspector.Network,
};
