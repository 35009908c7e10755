// internal:html: `kiv page.html ...`, the HTML file server. Every page named on the command line
// (or matched by a glob) becomes an HTML route of Kiv.serve, which the development server bundles
// and hot-reloads; this module reads the options, derives each page's URL path, starts the server
// (on the next port when one is taken) and prints where the pages are.
var pathModule = require("node:path");

var startTime = performance.now();
var usage = "kiv [...html-files] [options]";
var portAttempts = 5;

function hasNodeModules(path) {
  return path.split(/[\\/]/).indexOf("node_modules") !== -1;
}

function resolvePage(file, cwd) {
  try {
    return Kiv.resolveSync(file, cwd);
  } catch (error) {
    // The retry is for a bare relative name; an absolute path has nothing to retry.
    if (file.startsWith("/"))
      throw error;
    return Kiv.resolveSync("./" + file, cwd);
  }
}

function helpText() {
  return "kiv v" + Kiv.version + " (html)\n\nUsage: " + usage + "\n\nOptions:\n" +
    "  --port=<NUM>      the port to listen on\n" +
    "  --host=<STR>      the host name to listen on (with :<NUM>, the port too)\n" +
    "  --hostname=<STR>  the same as --host\n" +
    "  --console         print the browsers' console output in this terminal\n" +
    "  --no-console      do not print it (the default)\n\nExamples:\n" +
    "  kiv index.html\n  kiv ./pages/*.html --port=8080\n";
}

function readArguments(argv, cwd) {
  var options = { hostname: "localhost", port: undefined, enableConsoleLog: false };
  var files = [];
  function collect(path) {
    if (!hasNodeModules(path) && files.indexOf(path) === -1)
      files.push(path);
  }
  for (var i = 1; i < argv.length; i++) {
    var arg = argv[i];
    if (!arg.endsWith(".html")) {
      if (arg.startsWith("--hostname=") || arg.startsWith("--host=")) {
        var host = arg.slice(arg.indexOf("=") + 1);
        var colon = host.indexOf(":");
        if (colon !== -1) {
          options.port = parseInt(host.slice(colon + 1), 10);
          host = host.slice(0, colon);
        }
        options.hostname = host;
      } else if (arg.startsWith("--port=")) {
        options.port = parseInt(arg.slice(7), 10);
      } else if (arg === "--console") {
        options.enableConsoleLog = true;
      } else if (arg === "--no-console") {
        options.enableConsoleLog = false;
      } else if (arg === "--help") {
        process.stdout.write(helpText());
        process.exit(0);
      }
      continue;
    }
    if (arg.indexOf("*") !== -1 || arg.indexOf("{") !== -1) {
      var matches = Array.from(new Kiv.Glob(arg).scanSync({ cwd }));
      for (var m = 0; m < matches.length; m++) {
        var absolute = pathModule.resolve(cwd, matches[m]);
        if (!hasNodeModules(absolute))
          collect(resolvePage(absolute, cwd));
      }
    } else {
      collect(resolvePage(arg, cwd));
    }
  }
  return { options, files };
}

function commonPrefix(paths) {
  var prefix = paths[0];
  for (var p = 1; p < paths.length; p++) {
    var length = 0;
    while (length < prefix.length && length < paths[p].length && prefix[length] === paths[p][length])
      length++;
    prefix = prefix.slice(0, length);
  }
  return prefix;
}

function servePathOf(file, prefix) {
  var path = file;
  if (path.startsWith(prefix)) {
    path = path.slice(prefix.length);
  } else {
    var relative = pathModule.relative(prefix, file);
    if (!relative.startsWith(".."))
      path = relative;
  }
  if (pathModule.basename(file) === "index.html")
    path = path === "" ? "/" : path.slice(0, -10);
  if (path.endsWith(".html"))
    path = path.slice(0, -5);
  if (path.endsWith("/"))
    path = path.slice(0, -1);
  if (path.startsWith("/"))
    path = path.slice(1);
  return path === "/" ? "" : path;
}

function startServer(routes, options, development) {
  var config = { routes, hostname: options.hostname, port: options.port, development };
  // A single page takes every path; otherwise the paths of no page are not found.
  if (routes["/*"] === undefined)
    config.fetch = function () { return new Response("Not found", { status: 404 }); };
  try {
    return Kiv.serve(config);
  } catch (error) {
    if (error === null || typeof error !== "object" || error.code !== "EADDRINUSE")
      throw error;
    var env = process.env;
    var port = options.port !== undefined ? options.port : parseInt(env.PORT || env.KIV_PORT || env.NODE_PORT || "3000", 10);
    for (var attempt = 0; attempt < portAttempts; attempt++) {
      config.port = port + attempt;
      try {
        return Kiv.serve(config);
      } catch (next) {
        if (next === null || typeof next !== "object" || next.code !== "EADDRINUSE")
          throw next;
      }
    }
    throw error;
  }
}

function startMessage(server, files, servePaths, development, first, cwd) {
  var colors = process.stdout.isTTY === true && process.env.NO_COLOR === undefined;
  var shown = servePaths[0];
  if (servePaths.length > 1) {
    var found = servePaths.find(path => path === "index" || path === "" || path === "/");
    if (found !== undefined)
      shown = found;
  }
  if (shown === "" || shown === "*")
    shown = "/";
  var url = new URL(shown, server.url).href;
  var elapsed = (performance.now() - startTime).toFixed(2);
  var text;
  if (colors) {
    text = (development ? "\x1b[7m\x1b[34m DEV \x1b[0m " : "") + "\x1b[1m\x1b[5m\x1b[34mkiv\x1b[0m \x1b[1m\x1b[34mv" + Kiv.version + "\x1b[0m" +
      (first ? " \x1b[2mready in\x1b[0m \x1b[1m" + elapsed + "\x1b[0m ms" : "") + "\n\n\x1b[1m\x1b[34m\u279c\x1b[0m \x1b[36m" + url + "\x1b[0m\n";
  } else {
    text = "kiv v" + Kiv.version + (first ? (development ? " dev server" : "") + " ready in " + elapsed + " ms" : "") + "\n\nurl: " + url + "\n";
  }
  if (files.length > 1 || servePaths[0] !== "" && servePaths[0] !== "*") {
    var rows = files.map((file, i) => ({ route: servePaths[i] === "*" ? "" : servePaths[i], file }));
    rows.sort((a, b) => a.route === "" ? -1 : b.route === "" ? 1 : a.route.localeCompare(b.route));
    text += "\nRoutes:\n";
    for (var r = 0; r < rows.length; r++) {
      var branch = r === rows.length - 1 ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ";
      var target = pathModule.relative(cwd, rows[r].file);
      text += "  " + branch + (colors ? "\x1b[36m/" + rows[r].route + "\x1b[0m \x1b[2m\u2192 " + target + "\x1b[0m" : "/" + rows[r].route + " \u2192 " + target) + "\n";
    }
  }
  if (process.stdin.isTTY === true)
    text += "\nPress h + Enter to show shortcuts\n";
  process.stdout.write(text);
}

function offerShortcuts(server, show) {
  for (var signal of ["SIGINT", "SIGHUP", "SIGTERM"])
    process.on(signal, () => process.exit(0));
  process.stdin.on("data", function (chunk) {
    var command = String(chunk).toLowerCase().replace(/\r\n/g, "\n");
    if (command === "\x03" || command === "q\n") {
      process.exit(0);
    } else if (command === "c\n") {
      console.clear();
      show();
    } else if (command === "o\n") {
      try {
        Kiv.spawn(["open", server.url.href], { stdio: ["ignore", "ignore", "ignore"] });
      } catch {}
    } else if (command === "h\n") {
      console.clear();
      show();
      var arrow = "\x1b[2m\u2192\x1b[0m";
      process.stdout.write("\n  Shortcuts\x1b[2m:\x1b[0m\n\n" +
        "  " + arrow + "   \x1b[36mc + Enter\x1b[0m   clear screen\n" +
        "  " + arrow + "   \x1b[36mo + Enter\x1b[0m   open in browser\n" +
        "  " + arrow + "   \x1b[36mq + Enter\x1b[0m   quit (or Ctrl+C)\n\n");
    }
  });
}

async function start() {
  var cwd = process.cwd();
  var { options, files } = readArguments(process.argv, cwd);
  if (files.length === 0)
    throw new Error("No HTML files found matching " + JSON.stringify(Kiv.main));
  files.sort((a, b) => a.localeCompare(b));
  var prefix = commonPrefix(files.length === 1 ? [files[0], cwd] : files);
  var servePaths = files.map(file => servePathOf(file, prefix));
  // The value an import of the page gives (the page itself is this program, so it is not imported).
  var bundles = files.map(file => require("internal:serve").createHTMLBundle(file));
  if (files.length === 1)
    servePaths[0] = "*";
  var routes = {};
  for (var i = 0; i < files.length; i++)
    routes["/" + servePaths[i]] = bundles[i];
  var development = process.env.NODE_ENV === "production" ? false : { console: options.enableConsoleLog };
  var server = startServer(routes, options, development);
  startMessage(server, files, servePaths, development !== false, true, cwd);
  if (process.stdin.isTTY === true)
    offerShortcuts(server, () => startMessage(server, files, servePaths, development !== false, false, cwd));
  return server;
}

export default { start }
