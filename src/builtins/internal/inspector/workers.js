// internal:inspector/workers: node:inspector sessions that reach another thread over the port a
// worker shares with its parent (the one its standard streams use). A parent's NodeWorker domain
// opens sessions on its workers' own inspectors; a worker's connectToMainThread() session is
// served by the main thread, through every worker between. Each side answers on its own thread
// between callbacks, and while a session from elsewhere holds it (waiting for a debugger at start,
// or stopped at a pause) it serves only those messages, asleep on the link's wake word.
var kInspector = 4; // [kInspector, op, sessionId, text] down; [kInspector, sessionId, text] up
var kMainSession = 5; // [kMainSession, op, key, text] up; [kMainSession, key, text] down
// A worker's own workers, and theirs, are the parent's too (node lists them flat): a worker tells
// its parent of them, [kDescendant, "started" | "exited", relayId, info], and passes their messages
// up, [kDescendant, "message", relayId, message], and down, [kDescendant, relayId, message].
var kDescendant = 6;

var sessionClasses = null; // { Connection, ProtocolError, commandError, breakOnStart } from node:inspector

function register(classes) {
  sessionClasses = classes;
}

function classes() {
  if (sessionClasses === null)
    require("node:inspector");
  return sessionClasses;
}

// The answer of a connection to one message of the protocol: the text a front end reads, and the
// method when it succeeded.
function answer(connection, text) {
  var { ProtocolError } = classes();
  var message;
  try {
    message = JSON.parse(text);
  } catch {
    return { text: JSON.stringify({ error: { code: -32700, message: "Message must be a valid JSON" } }) };
  }
  if (typeof message !== "object" || message === null || typeof message.id !== "number")
    return { text: JSON.stringify({ error: { code: -32600, message: "Message must have integer 'id' property" } }) };
  var method = typeof message.method === "string" ? message.method : "";
  var params = typeof message.params === "object" && message.params !== null ? message.params : @undefined;
  var result = connection.dispatch(method, params);
  if (result instanceof ProtocolError)
    return { text: JSON.stringify({ id: message.id, error: { code: result.code, message: result.message } }) };
  return { text: JSON.stringify({ id: message.id, result }), done: method };
}

// A session's end at this thread: the connection of node:inspector and what it sends, as text.
// While it holds a pause, the thread serves its link until `busy()` is false.
function relaySession(send, serve) {
  return {
    open: true,
    holdsPauses: true,
    emit(name, message) {
      if (name === "inspectorNotification" && this.open)
        send(JSON.stringify(message));
      return true;
    },
    holdPause(busy) {
      serve(() => this.open && busy());
    },
  };
}

// ---- in a worker: its link to the parent ----

// { post(message), serve(busy) } from node:worker_threads, in a worker thread only. As in node, a
// session's answers that are due do not keep the worker alive.
var parentLink = null;
var workerSessions = new Map(); // sessionId -> { connection, relay }
var waitingAtStart = false;

function setParentLink(link) {
  parentLink = link;
}

function reachesMainThread() {
  return parentLink !== null;
}

// The worker's code starts once a session says so (Runtime.runIfWaitingForDebugger) or none is left.
// With a session's debugger on, it then stops before the first statement, as node's does.
function waitAtStart() {
  waitingAtStart = true;
  parentLink.serve(() => waitingAtStart);
  for (var held of workerSessions.values()) {
    if (held.connection.debuggerEnabled) {
      classes().breakOnStart(held.connection);
      return;
    }
  }
}

function fromParent(message) {
  if (message[0] === kInspector)
    workerSessionMessage(message[1], String(message[2]), message[3]);
  else if (message[0] === kMainSession)
    mainSessionReply(message[1], message[2]);
  else if (message[0] === kDescendant)
    toDescendant(message[1], message[2]);
}

// Down to one of this worker's workers (or theirs) for a session of a thread above: its session
// ids are this thread's own, mapped to the ones above.
var relays = new Map(); // relayId -> { worker, child }
var lastRelayId = 0;
var upstreamSessions = new Map(); // our sessionId -> { relayId, sessionId above }
var downstreamIds = new Map(); // relayId + " " + sessionId above -> our sessionId

function toDescendant(relayId, message) {
  var relay = relays.get(relayId);
  if (!relay || !isArray(message) || message[0] !== kInspector)
    return;
  var key = relayId + " " + message[2];
  var ours = downstreamIds.get(key);
  if (message[1] === "connect" && ours === @undefined) {
    ours = String(++lastSessionId);
    downstreamIds.set(key, ours);
    upstreamSessions.set(ours, { relayId, sessionId: message[2] });
  }
  if (ours === @undefined)
    return;
  if (message[1] === "disconnect") {
    downstreamIds.delete(key);
    upstreamSessions.delete(ours);
  }
  relay.child.post([kInspector, message[1], ours, message[3]]);
}

function workerSessionMessage(op, sessionId, text) {
  var held = workerSessions.get(sessionId);
  if (op === "connect") {
    if (held)
      return;
    var relay = relaySession((reply) => parentLink.post([kInspector, sessionId, reply]), parentLink.serve);
    workerSessions.set(sessionId, { connection: new (classes().Connection)(relay), relay });
  } else if (op === "disconnect") {
    if (!held)
      return;
    workerSessions.delete(sessionId);
    held.relay.open = false;
    held.connection.close();
    if (workerSessions.size === 0)
      waitingAtStart = false;
  } else if (op === "message" && held && typeof text === "string") {
    var reply = answer(held.connection, text);
    if (reply.done === "Runtime.runIfWaitingForDebugger")
      waitingAtStart = false;
    if (held.relay.open)
      parentLink.post([kInspector, sessionId, reply.text]);
  }
}

// ---- in a worker: sessions of the main thread (connectToMainThread) ----

var mainSessions = new Map(); // key -> { session, pending: Map(id -> callback) }
var lastMainKey = 0;
var lastMainCall = 0;
var pendingMainCalls = 0;

// What a Session holds for a connection on the main thread: it posts there and hears back later.
class MainThreadConnection {
  constructor(session) {
    this.session = session;
    this.key = ++lastMainKey;
    this.pending = new Map();
    mainSessions.set(this.key, this);
    parentLink.post([kMainSession, "connect", this.key]);
  }

  send(method, params, callback) {
    var id = ++lastMainCall;
    this.pending.set(id, callback ?? null);
    parentLink.post([kMainSession, "message", this.key, JSON.stringify({ id, method, params: params ?? {} })]);
  }

  close() {
    mainSessions.delete(this.key);
    this.pending.clear();
    parentLink.post([kMainSession, "disconnect", this.key]);
  }
}

function mainSessionReply(key, text) {
  var relayed = relayedDown.get(key);
  if (relayed) {
    relayed.post([kMainSession, relayed.key, text]);
    return;
  }
  var connection = mainSessions.get(key);
  if (!connection || typeof text !== "string")
    return;
  var message = JSON.parse(text);
  if (message.id === @undefined) {
    connection.session.emit(message.method, message);
    connection.session.emit("inspectorNotification", message);
    return;
  }
  if (!connection.pending.has(message.id))
    return;
  var callback = connection.pending.get(message.id);
  connection.pending.delete(message.id);
  if (!callback)
    return;
  // The callback's throw is a warning, as for a session of this thread.
  try {
    if (message.error)
      callback(classes().commandError(message.error.code, message.error.message));
    else
      callback(null, message.result);
  } catch (error) {
    process.emitWarning(error);
  }
}

// ---- in a parent: its workers ----

var children = new Map(); // worker -> { info, waiting, post(message), serve(busy), mainConnections }
var nodeWorkerConnections = new Set();
var attachments = new Map(); // sessionId -> { connection, worker }
var lastSessionId = 0;
var isArray = Array.isArray;

// Keys of a middle worker's parent for the main-thread sessions of its own workers.
var relayedUp = new Map(); // worker -> Map(child key -> our key)
var relayedDown = new Map(); // our key -> { post, key }

function startsWaiting() {
  for (var connection of nodeWorkerConnections) {
    if (connection.nodeWorker.waitOnStart)
      return true;
  }
  return false;
}

function childStarted(worker, info, link) {
  var child = { info, waiting: info.waiting, post: link.post, serve: link.serve, mainConnections: new Map(), relayId: 0 };
  children.set(worker, child);
  for (var connection of nodeWorkerConnections)
    attach(connection, worker, child);
  if (parentLink !== null) {
    child.relayId = ++lastRelayId;
    relays.set(child.relayId, { worker, child });
    parentLink.post([kDescendant, "started", child.relayId, info]);
  }
}

// A worker of one of this thread's workers: reached through that worker.
var descendants = new Map(); // worker -> Map(relayId -> token)

function descendantMessage(worker, via, op, relayId, payload) {
  var known = descendants.get(worker);
  if (!known)
    descendants.set(worker, (known = new Map()));
  if (op === "started") {
    if (known.has(relayId) || typeof payload !== "object" || payload === null)
      return;
    var token = {};
    known.set(relayId, token);
    childStarted(token, { workerId: String(payload.workerId), title: String(payload.title), url: String(payload.url), waiting: payload.waiting === true }, {
      post: (message) => via.post([kDescendant, relayId, message]),
      serve: via.serve,
    });
    return;
  }
  var found = known.get(relayId);
  if (found === @undefined)
    return;
  if (op === "exited") {
    known.delete(relayId);
    childExited(found);
  } else if (op === "message" && isArray(payload)) {
    fromChild(found, payload);
  }
}

function attach(connection, worker, child) {
  var sessionId = String(++lastSessionId);
  attachments.set(sessionId, { connection, worker });
  child.post([kInspector, "connect", sessionId]);
  connection.notify("NodeWorker.attachedToWorker", {
    sessionId,
    workerInfo: { workerId: child.info.workerId, type: "worker", title: child.info.title, url: child.info.url },
    waitingForDebugger: child.waiting,
  });
}

function childExited(worker) {
  var child = children.get(worker);
  if (!child)
    return;
  children.delete(worker);
  for (var token of descendants.get(worker)?.values() ?? [])
    childExited(token);
  descendants.delete(worker);
  if (child.relayId) {
    relays.delete(child.relayId);
    parentLink.post([kDescendant, "exited", child.relayId]);
  }
  for (var [sessionId, attachment] of attachments) {
    if (attachment.worker !== worker)
      continue;
    attachments.delete(sessionId);
    attachment.connection.notify("NodeWorker.detachedFromWorker", { sessionId });
  }
  for (var connection of child.mainConnections.values()) {
    connection.session.open = false;
    connection.close();
  }
  var ours = relayedUp.get(worker);
  if (ours) {
    relayedUp.delete(worker);
    for (var key of ours.values()) {
      relayedDown.delete(key);
      parentLink.post([kMainSession, "disconnect", key]);
    }
  }
}

function fromChild(worker, message) {
  var child = children.get(worker);
  if (!child)
    return;
  if (message[0] === kInspector) {
    var sessionId = String(message[1]);
    var attachment = attachments.get(sessionId);
    if (attachment && attachment.worker === worker && typeof message[2] === "string") {
      attachment.connection.notify("NodeWorker.receivedMessageFromWorker", { sessionId, message: message[2] });
      return;
    }
    var upstream = upstreamSessions.get(sessionId);
    if (upstream && relays.get(upstream.relayId)?.worker === worker)
      parentLink.post([kDescendant, "message", upstream.relayId, [kInspector, upstream.sessionId, message[2]]]);
    return;
  }
  if (message[0] === kMainSession)
    mainSessionRequest(worker, child, message[1], message[2], message[3]);
  else if (message[0] === kDescendant)
    descendantMessage(worker, child, message[1], message[2], message[3]);
}

// The main thread serves the session itself; a worker passes it on to its own parent.
function mainSessionRequest(worker, child, op, key, text) {
  if (parentLink !== null) {
    var ours = relayedUp.get(worker);
    if (!ours)
      relayedUp.set(worker, (ours = new Map()));
    if (op === "connect") {
      var upKey = ++lastMainKey;
      ours.set(key, upKey);
      relayedDown.set(upKey, { post: child.post, key });
      parentLink.post([kMainSession, "connect", upKey]);
      return;
    }
    var known = ours.get(key);
    if (known === @undefined)
      return;
    if (op === "disconnect") {
      ours.delete(key);
      relayedDown.delete(known);
    }
    parentLink.post([kMainSession, op, known, text]);
    return;
  }
  var connection = child.mainConnections.get(key);
  if (op === "connect") {
    if (connection)
      return;
    var relay = relaySession((reply) => child.post([kMainSession, key, reply]), child.serve);
    child.mainConnections.set(key, new (classes().Connection)(relay));
  } else if (op === "disconnect") {
    if (!connection)
      return;
    child.mainConnections.delete(key);
    connection.session.open = false;
    connection.close();
  } else if (op === "message" && connection && typeof text === "string") {
    child.post([kMainSession, key, answer(connection, text).text]);
  }
}

// ---- the NodeWorker domain of a session ----

function enable(connection, params) {
  var { ProtocolError } = classes();
  if (typeof params?.waitForDebuggerOnStart !== "boolean")
    return new ProtocolError(-32602, "Invalid parameters");
  connection.nodeWorker ??= { waitOnStart: false };
  connection.nodeWorker.waitOnStart = params.waitForDebuggerOnStart;
  if (!nodeWorkerConnections.has(connection)) {
    nodeWorkerConnections.add(connection);
    for (var [worker, child] of children)
      attach(connection, worker, child);
  }
  return {};
}

// New workers are no longer attached; sessions already open stay until detached or gone.
function disable(connection) {
  nodeWorkerConnections.delete(connection);
  return {};
}

function sendMessageToWorker(connection, params) {
  if (typeof params?.message !== "string" || typeof params?.sessionId !== "string")
    return new (classes().ProtocolError)(-32602, "Invalid parameters");
  var attachment = attachments.get(params.sessionId);
  var child = attachment && attachment.connection === connection ? children.get(attachment.worker) : @undefined;
  if (child)
    child.post([kInspector, "message", params.sessionId, params.message]);
  return {};
}

function detach(connection, params) {
  if (typeof params?.sessionId !== "string")
    return new (classes().ProtocolError)(-32602, "Invalid parameters");
  var attachment = attachments.get(params.sessionId);
  if (attachment && attachment.connection === connection) {
    attachments.delete(params.sessionId);
    children.get(attachment.worker)?.post([kInspector, "disconnect", params.sessionId]);
  }
  return {};
}

// A session that disconnects lets its workers go.
function closeConnection(connection) {
  nodeWorkerConnections.delete(connection);
  for (var [sessionId, attachment] of attachments) {
    if (attachment.connection !== connection)
      continue;
    attachments.delete(sessionId);
    children.get(attachment.worker)?.post([kInspector, "disconnect", sessionId]);
  }
}

export default {
  kInspector,
  kMainSession,
  kDescendant,
  register,
  setParentLink,
  reachesMainThread,
  waitAtStart,
  fromParent,
  MainThreadConnection,
  startsWaiting,
  childStarted,
  childExited,
  fromChild,
  enable,
  disable,
  sendMessageToWorker,
  detach,
  closeConnection,
};
