// node:_stream_wrap: node's JSStreamSocket, a net.Socket over any duplex stream, for code that hands
// a plain stream to an API that wants a socket. The class lives with node:net, where node:tls finds
// it without this module's warning.

var JSStreamSocket = require("node:net")[Symbol.for("::kivjsstreamsocket::")];

process.emitWarning("The _stream_wrap module is deprecated.", "DeprecationWarning", "DEP0125");

export default JSStreamSocket;
