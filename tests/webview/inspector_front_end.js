// A small inspector front end for the tests: it starts `kiv` with an inspect option, reads the
// WebSocket address from the banner, and speaks the engine's inspector protocol (one JSON text per
// message: commands with ids and their answers, events by method). Run by node with npm's `ws`.
"use strict";
const { spawn } = require("node:child_process");
const WebSocket = require(require("node:path").join(process.env.KIV_NPM_WEBVIEW_DIR, "node_modules", "ws"));

// Starts kiv and resolves once its banner named the address: { child, url, output() }.
function startKiv(args, options = {}) {
  const child = spawn(process.env.KIV, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
      const found = /(ws:\/\/\S+)/.exec(stderr.replace(/\x1b\[[0-9;]*m/g, ""));
      if (found) resolve({ child, url: found[1], exited, output: () => ({ stdout, stderr }) });
    });
    exited.then(({ code }) => reject(new Error(`kiv exited (${code}) before listening:\n${stderr}`)));
  });
}

class FrontEnd {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.events = [];
    this.waiters = [];
    socket.on("message", (data) => this.receive(JSON.parse(String(data))));
  }

  static connect(url, headers = {}) {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url, { headers, maxPayload: 1 << 30 });
      socket.once("open", () => resolve(new FrontEnd(socket)));
      socket.once("error", reject);
    });
  }

  receive(message) {
    if (message.id !== undefined && this.pending.has(message.id)) {
      const settle = this.pending.get(message.id);
      this.pending.delete(message.id);
      settle(message);
      return;
    }
    this.events.push(message);
    for (const waiter of [...this.waiters]) waiter();
  }

  // The whole answer ({ id, result } or { id, error }) to a raw text.
  sendRaw(text, id) {
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.socket.send(text);
    });
  }

  async call(method, params) {
    const id = this.nextId++;
    const answer = await this.sendRaw(JSON.stringify(params === undefined ? { id, method } : { id, method, params }), id);
    if (answer.error) throw new Error(`${method}: ${answer.error.message}`);
    return answer.result;
  }

  // The first event of that method (and passing `test`) not taken before.
  event(method, test = () => true) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${method} event`)), 20000);
      const look = () => {
        const index = this.events.findIndex((event) => event.method === method && test(event.params));
        if (index < 0) return;
        const [event] = this.events.splice(index, 1);
        this.waiters.splice(this.waiters.indexOf(look), 1);
        clearTimeout(timer);
        resolve(event.params);
      };
      this.waiters.push(look);
      look();
    });
  }

  close() {
    this.socket.close();
  }
}

module.exports = { startKiv, FrontEnd };
