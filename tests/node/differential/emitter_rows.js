// Rows for the emitter methods of objects that are EventEmitters (servers, sockets): each adding
// method returns its owner and the listeners hear in order; emit says whether anyone heard.
// `make` builds a fresh object, `done` releases it.
module.exports = function emitterRows(rows, owner, make, done = () => {}) {
  for (const method of ["on", "once", "addListener", "prependListener", "prependOnceListener"]) {
    rows[`${owner}#${method}`] = () => {
      const target = make();
      const heard = [];
      const returned = target[method]("custom", (value) => heard.push(value)) === target;
      target.on("custom", (value) => heard.push(`after ${value}`));
      target.emit("custom", 1);
      target.emit("custom", 2);
      done(target);
      return [returned, heard];
    };
  }
  rows[`${owner}#emit`] = () => {
    const target = make();
    const heard = [target.emit("nothing"), (target.on("x", () => {}), target.emit("x"))];
    done(target);
    return heard;
  };
};
