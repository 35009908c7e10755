// node:path/win32: node:path's win32 namespace.
export default require("node:path").win32;
