// The primary's listening server of round-robin scheduling: it accepts the connections itself and
// hands each to the next free worker (with a 'newconn' message carrying the socket); a worker that
// refuses one (it is closing the server) passes it on to another.
var net = require("node:net");

var kQueue = Symbol("queue");

class RoundRobinHandle {
  constructor(key, address, options, sendHelper) {
    this.key = key;
    this.all = new Map();
    this.free = new Map();
    this[kQueue] = [];
    this.handle = null;
    this.sendHelper = sendHelper;
    var self = this;
    var server = net.createServer({ pauseOnConnect: true }, (socket) => self.distribute(0, socket));
    this.server = server;
    if (options.fd >= 0) server.listen({ fd: options.fd, backlog: options.backlog });
    else if (options.port >= 0) server.listen({ port: options.port, host: address, ipv6Only: !!options.ipv6Only, backlog: options.backlog });
    else server.listen({ path: address, backlog: options.backlog, readableAll: options.readableAll, writableAll: options.writableAll });
    server.once("listening", () => {
      self.handle = server;
    });
  }

  add(worker, send) {
    var self = this;
    this.all.set(worker.id, worker);
    var done = () => {
      var address = self.server.address();
      if (address !== null && typeof address === "object") send(null, { sockname: address }, null);
      else send(null, null, null);
      self.handoff(worker);
    };
    if (this.handle !== null) return done();
    this.server.once("listening", done);
    this.server.once("error", (error) => send(error.errno, null));
  }

  remove(worker) {
    if (!this.all.delete(worker.id)) return false;
    this.free.delete(worker.id);
    if (this.all.size !== 0) return false;
    var queue = this[kQueue];
    while (queue.length) queue.shift().destroy();
    this.server.close();
    this.handle = null;
    return true;
  }

  distribute(error, socket) {
    if (error) return;
    this[kQueue].push(socket);
    for (var entry of this.free) {
      this.free.delete(entry[0]);
      this.handoff(entry[1]);
      break;
    }
  }

  handoff(worker) {
    if (!this.all.has(worker.id)) return;
    var socket = this[kQueue].shift();
    if (socket === @undefined) {
      this.free.set(worker.id, worker);
      return;
    }
    var self = this;
    // The socket stays open here until the worker took it, so that a refused one can go elsewhere.
    this.sendHelper(worker.process, { act: "newconn", key: this.key }, socket, (reply) => {
      if (reply.accepted) detach(socket);
      else self.distribute(0, socket);
      self.handoff(worker);
    });
  }
}





// Closes this process's copy of a socket a worker now owns, without ending the connection.
function detach(socket) {
  var native = socket._handle;
  if (!native) return;
  socket._handle = null;
  native.data = null;
  native.terminate();
}

export default RoundRobinHandle;
