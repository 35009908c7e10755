// The server half of a two-process pair: koa's JSON API and socket.io on one port, printing the
// port; the client stops it with a request to /quit.
const http = require("http");
const Koa = require("koa");
const Router = require("@koa/router");
const { Server } = require("socket.io");

const app = new Koa();
const router = new Router();
const notes = [];
router.get("/notes", (ctx) => { ctx.body = notes; });
router.post("/notes", async (ctx) => {
  let text = "";
  for await (const chunk of ctx.req) text += chunk;
  notes.push(JSON.parse(text));
  ctx.status = 201;
  ctx.body = { count: notes.length };
  io.emit("added", notes.length);
});
router.get("/quit", (ctx) => {
  ctx.body = "bye";
  setImmediate(() => { io.close(); server.close(); });
});
app.use(router.routes());
const server = http.createServer(app.callback());
const io = new Server(server);
io.on("connection", (socket) => {
  socket.on("shout", (text, ack) => ack(text.toUpperCase() + " from the server"));
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
