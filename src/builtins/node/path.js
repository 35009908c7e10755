// node:path: the posix and win32 namespaces over the native path functions (one native per name
// serves both flavours); this platform's namespace is posix.
var [bindingPosix, bindingWin32] = @lazy(path_bindings);

function namespace(binding, sep, delimiter) {
  return {
    resolve: binding.resolve,
    normalize: binding.normalize,
    isAbsolute: binding.isAbsolute,
    join: binding.join,
    relative: binding.relative,
    toNamespacedPath: binding.toNamespacedPath,
    dirname: binding.dirname,
    basename: binding.basename,
    extname: binding.extname,
    format: binding.format,
    parse: binding.parse,
    sep,
    delimiter,
    win32: null,
    posix: null,
    _makeLong: binding.toNamespacedPath,
  };
}

var posix = namespace(bindingPosix, "/", ":");
var win32 = namespace(bindingWin32, "\\", ";");
posix.win32 = win32.win32 = win32;
posix.posix = win32.posix = posix;

export default posix;
