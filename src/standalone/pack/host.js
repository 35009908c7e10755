// The conversation with the host application: one JSON value per line over a
// Unix-domain socket, requests in both directions.
import { once } from "events";
import { createConnection } from "net";
import { createInterface } from "readline";

// The pack's own outstanding requests, by id.
export class PendingCalls {
  #next = 0;
  #waiting = new Map();

  issue(send) {
    const id = this.#next++;
    const promise = new Promise((resolve, reject) => this.#waiting.set(id, { resolve, reject }));
    send(id);
    return promise;
  }

  complete(id, value) {
    const entry = this.#take(id);
    if (entry) entry.resolve(value);
  }

  fail(id, text) {
    const entry = this.#take(id);
    if (entry) entry.reject(new Error(String(text)));
  }

  failAll() {
    const entries = [...this.#waiting.values()];
    this.#waiting.clear();
    for (const entry of entries) entry.reject(new Error("closed"));
  }

  #take(id) {
    const entry = this.#waiting.get(id);
    if (entry) this.#waiting.delete(id);
    return entry;
  }
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

// A handler's failure is answered; a notification's failure has no one to
// answer, so it is logged.
async function serve(route, method, params, id, write) {
  const answers = id !== undefined && id !== null;
  let record;
  try {
    if (!route) throw new Error("MethodNotFound:" + method);
    const result = await route.handler(route.validate(params), undefined);
    if (!answers) return;
    record = JSON.stringify([id, 0, result === undefined ? null : result]);
  } catch (error) {
    if (!answers) {
      console.error("[pack] " + method + " error:", errorText(error));
      return;
    }
    record = JSON.stringify([id, -1, errorText(error)]);
  }
  write(record);
}

// Opens the connection and returns call(method, params). `onClose` runs once the
// host hangs up, after every outstanding request has failed with "closed".
export async function connectHost(socketPath, routes, reviver, onClose) {
  const pending = new PendingCalls();
  const socket = createConnection(socketPath);
  socket.on("error", error => console.error("[pack] socket error:", error));
  // A refused connection fails start-up through the rejected wait below.
  await once(socket, "connect");
  socket.on("close", () => {
    pending.failAll();
    onClose();
  });

  // One write per record, so records never interleave.
  const write = text => socket.write(text + "\n");

  const lines = createInterface({ input: socket, crlfDelay: Infinity });
  // readline passes the socket's errors on; the socket's own listener has logged them, and its
  // close (a reset is the host hanging up) ends the process.
  lines.on("error", () => {});
  lines.on("line", line => {
    let record;
    try {
      record = JSON.parse(line, reviver);
      if (record === null || typeof record !== "object") throw new SyntaxError("not a record: " + line);
    } catch (error) {
      console.error("[pack] undecodable line:", error);
      return;
    }
    if (Array.isArray(record)) {
      const [id, status, value] = record;
      if (status === 0) pending.complete(id, value);
      else pending.fail(id, value);
      return;
    }
    const { id, ...rest } = record;
    const method = Object.keys(rest)[0];
    const route = Object.hasOwn(routes, method) ? routes[method] : undefined;
    serve(route, method, rest[method], id, write);
  });

  return (method, params) => pending.issue(id => write(JSON.stringify({ id, [method]: params })));
}
