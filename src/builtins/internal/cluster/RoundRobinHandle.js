// The round-robin policy's listener in the primary: the primary accepts every connection itself
// and hands each, with a 'newconn' message carrying the socket, to the worker that has waited
// longest for one; a worker that refuses it (it is closing its server) has it go to the next.
var net = require("node:net");

function roundRobinListener(key, address, options, sendToProcess) {
  var users = new Map();  // worker id -> worker
  var idle = [];          // workers ready for a connection, the longest waiting first
  var sockets = [];       // accepted connections no worker has taken yet
  var listening = false;
  var server = net.createServer({ pauseOnConnect: true }, (socket) => {
    sockets.push(socket);
    dispatch();
  });
  var { fd, port, backlog } = options;
  if (fd >= 0)
    server.listen({ fd, backlog });
  else if (port >= 0)
    server.listen({ port, host: address, ipv6Only: !!options.ipv6Only, backlog });
  else
    server.listen({ path: address, backlog, readableAll: options.readableAll, writableAll: options.writableAll });
  server.once("listening", () => {
    listening = true;
  });

  function dispatch() {
    while (sockets.length > 0 && idle.length > 0)
      offer(idle.shift(), sockets.shift());
  }

  // The socket stays open here until the worker has taken it, so that a refused one can go on.
  function offer(worker, socket) {
    sendToProcess(worker.process, { act: "newconn", key }, socket, (reply) => {
      if (reply.accepted)
        detach(socket);
      else
        sockets.push(socket);
      ready(worker);
    });
  }

  function ready(worker) {
    if (!users.has(worker.id))
      return;
    idle.push(worker);
    dispatch();
  }

  return {
    add(worker, reply) {
      users.set(worker.id, worker);
      var answer = () => {
        var sockname = server.address();
        reply(null, sockname !== null && typeof sockname === "object" ? { sockname } : null, null);
        ready(worker);
      };
      if (listening)
        return answer();
      server.once("listening", answer);
      server.once("error", (error) => reply(error.errno, null));
    },
    // True when the last user has gone: the waiting connections end and the listener closes.
    remove(worker) {
      if (!users.delete(worker.id))
        return false;
      idle = idle.filter((waiting) => waiting !== worker);
      if (users.size !== 0)
        return false;
      for (var socket of sockets.splice(0))
        socket.destroy();
      server.close();
      listening = false;
      return true;
    },
  };
}

// Closes this process's copy of a socket a worker now owns, without ending the connection.
function detach(socket) {
  var native = socket._handle;
  if (!native)
    return;
  socket._handle = null;
  native.data = null;
  native.terminate();
}

export default roundRobinListener;
