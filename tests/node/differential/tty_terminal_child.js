// Run by tty.table.js on a pseudo-terminal: the shape of the standard streams there, one JSON line.
const net = require("net");
const tty = require("tty");
const shape = (stream) => [stream.constructor.name, stream instanceof net.Socket, stream instanceof tty.ReadStream, stream instanceof tty.WriteStream, stream.isTTY,
  typeof stream._handle, typeof stream.setRawMode, stream.readyState, stream.connecting, stream.pending, stream.fd, typeof stream.columns, typeof stream.ref];
const raw = [process.stdin.setRawMode(true) === process.stdin, process.stdin.isRaw, process.stdin.setRawMode(false).isRaw];
process.stdout.write(JSON.stringify([shape(process.stdin), shape(process.stdout), shape(process.stderr), raw, typeof process.stdout.bytesWritten]) + "\n");
