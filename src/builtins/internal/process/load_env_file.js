// process.loadEnvFile(path = ".env"): the variables of a .env file added to process.env, those already
// set left as they are. The text goes through the parser of --env-file, with "$NAME" references kept
// as written, as node keeps them.
var { nodeError } = require("internal:errors");
var parseEnvFile = @lazy(env_file_parser);
var ObjectHasOwn = Object.hasOwn;
var ObjectKeys = Object.keys;

function isPathLike(path) {
  if (typeof path === "string" || path instanceof Uint8Array)
    return true;
  return path != null && typeof path === "object" && typeof path.href === "string" && typeof path.protocol === "string";
}

function loadEnvFile(path = undefined) {
  // null asks for the default file too, as in node.
  if (path == null)
    path = ".env";
  else if (!isPathLike(path))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "path", "string or an instance of Buffer or URL", path);
  var text;
  try {
    text = require("node:fs").readFileSync(path, "utf8");
  } catch (error) {
    // Node reads a directory as a text that is not one.
    if (error && error.code === "EISDIR")
      throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "Contents of '" + String(path) + "' should be a valid string.");
    throw error;
  }
  var variables = parseEnvFile(text);
  var env = process.env;
  var names = ObjectKeys(variables);
  for (var i = 0; i < names.length; i++) {
    var name = names[i];
    if (!ObjectHasOwn(env, name))
      env[name] = variables[name];
  }
}

export default loadEnvFile;
