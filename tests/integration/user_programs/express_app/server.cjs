// An express app: a JSON API with a router and error handling, and a static folder. Prints its
// port, then serves until the client asks it to stop.
const path = require("node:path");
const http = require("node:http");
const express = require("express");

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
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
