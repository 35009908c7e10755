// An express app: a JSON API with a router and error handling, a static folder, and live updates
// over a WebSocket (ws with noServer on the same http server). Prints its port, then serves until
// the client asks it to stop.
const path = require("node:path");
const http = require("node:http");
const express = require("express");
const { WebSocketServer } = require("ws");

const app = express();
app.use(express.json());
const todos = [];
const api = express.Router();
api.get("/todos", (req, res) => res.json(todos));
api.post("/todos", (req, res) => {
  if (typeof req.body.title !== "string") return res.status(400).json({ error: "title must be a string" });
  const todo = { id: todos.length + 1, title: req.body.title, done: false };
  todos.push(todo);
  res.status(201).location(`/api/todos/${todo.id}`).json(todo);
});
api.patch("/todos/:id", (req, res, next) => {
  const todo = todos.find((t) => t.id === Number(req.params.id));
  if (!todo) return next(Object.assign(new Error("no such todo"), { status: 404 }));
  Object.assign(todo, req.body);
  res.json(todo);
});
app.use("/api", api);
app.post("/stop", (req, res) => {
  res.json({ stopping: true });
  server.close();
});
app.use(express.static(path.join(__dirname, "public"), { etag: false, lastModified: false }));
app.use((err, req, res, next) => res.status(err.status ?? 500).json({ error: err.message }));

const server = http.createServer(app);
// /live: the list on connect, then every client hears of each todo any of them adds.
const live = new WebSocketServer({ noServer: true });
live.on("connection", (ws) => {
  ws.send(JSON.stringify({ todos }));
  ws.on("message", (data) => {
    const todo = { id: todos.length + 1, title: String(JSON.parse(data).title), done: false };
    todos.push(todo);
    for (const client of live.clients) client.send(JSON.stringify({ added: todo }));
  });
});
server.on("upgrade", (req, socket, head) => {
  if (req.url !== "/live") return socket.destroy();
  live.handleUpgrade(req, socket, head, (ws) => live.emit("connection", ws, req));
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
