// node:test/reporters: the built-in reporters, for run()'s stream and for custom reporters to wrap.
var { tap, spec, dot, junit } = require("internal:test/node_reporting");

export default { dot, junit, spec, tap };
