// node:path/posix: node:path's posix namespace.
export default require("node:path").posix;
