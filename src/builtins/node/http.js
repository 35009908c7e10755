// node:http: the module programs load. It gathers the classes of the _http_* modules and adds the
// entry points (createServer, request, get), the method and status tables and the limits: the
// header size read from the command line, the parser pool's size, the default agent.
var { ObjectDefineProperty } = require("internal:http").primordials;
var { getOptionValue } = require("internal:http");
var { validateInteger } = require("internal:validators");
var agentModule = require("node:_http_agent");
var { ClientRequest } = require("node:_http_client");
var { methods, parsers } = require("node:_http_common");
var { IncomingMessage } = require("node:_http_incoming");
var { validateHeaderName, validateHeaderValue, OutgoingMessage } = require("node:_http_outgoing");
var { _connectionListener, STATUS_CODES, Server, ServerResponse } = require("node:_http_server");

function createServer(opts, requestListener) {
  return new Server(opts, requestListener);
}

function request(url, options, cb) {
  return new ClientRequest(url, options, cb);
}

// A request without a body, ended at once.
function get(url, options, cb) {
  var req = new ClientRequest(url, options, cb);
  req.end();
  return req;
}

// Idle parsers the pool keeps for the next connections.
function setMaxIdleHTTPParsers(max) {
  validateInteger(max, 'max', 1);
  parsers.max = max;
}

var http = {
  _connectionListener,
  METHODS: methods.toSorted(),
  STATUS_CODES,
  Agent: agentModule.Agent,
  ClientRequest,
  IncomingMessage,
  OutgoingMessage,
  Server,
  ServerResponse,
  createServer,
  validateHeaderName,
  validateHeaderValue,
  get,
  request,
  setMaxIdleHTTPParsers,
};

// Read when first asked: the option is the command line's, which does not change.
var maxHeaderSize;
ObjectDefineProperty(http, 'maxHeaderSize', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return maxHeaderSize ??= getOptionValue('--max-http-header-size');
  },
});

// The agent's module holds the default agent, so that ClientRequest sees a replaced one.
ObjectDefineProperty(http, 'globalAgent', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return agentModule.globalAgent;
  },
  set(agent) {
    agentModule.globalAgent = agent;
  },
});

export default http;
