// node:cluster: the primary's side or the worker's, by how this process was started.
var isPrimary = require("internal:cluster/isPrimary");

export default isPrimary ? require("internal:cluster/primary") : require("internal:cluster/child");
