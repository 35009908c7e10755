// cluster.Worker: one worker as its primary sees it (with its ChildProcess) or as the worker sees
// itself (with `process`).
var EventEmitter = require("node:events");

var ReflectApply = Reflect.apply;

function WorkerInit(options) {
  EventEmitter.@call(this);
  if (options === null || typeof options !== "object") options = {};
  this.exitedAfterDisconnect = @undefined;
  this.state = options.state || "none";
  this.id = options.id | 0;
  if (options.process) {
    this.process = options.process;
    var worker = this;
    this.process.on("error", (code, signal) => worker.emit("error", code, signal));
    this.process.on("message", (message, handle) => worker.emit("message", message, handle));
  }
}

var Worker = require("internal:shared").constructorFor("Worker", "options", WorkerInit, 8, true);
Object.setPrototypeOf(Worker.prototype, EventEmitter.prototype);
Object.setPrototypeOf(Worker, EventEmitter);

Worker.prototype.kill = function kill() {
  ReflectApply(this.destroy, this, arguments);
};

Worker.prototype.send = function send() {
  return ReflectApply(this.process.send, this.process, arguments);
};

Worker.prototype.isDead = function isDead() {
  return this.process.exitCode != null || this.process.signalCode != null;
};

Worker.prototype.isConnected = function isConnected() {
  return this.process.connected;
};

export default Worker;
