// pino and winston writing to streams of this script and to files (pino's sonic-boom destination,
// winston's File transport): levels, child loggers, serializers, redaction, formats, with the
// clock fixed so the lines compare.
const pino = require("pino");
const winston = require("winston");
const { Writable } = require("stream");
const fs = require("fs");
const os = require("os");
const path = require("path");

const collect = (label) => {
  const lines = [];
  const stream = new Writable({ write(chunk, encoding, done) { lines.push(String(chunk).trimEnd()); done(); } });
  stream.print = () => { for (const line of lines) console.log(label, line); };
  return stream;
};

const pinoOut = collect("pino");
const logger = pino({ base: { app: "shop" }, timestamp: () => ',"time":"fixed"', level: "debug", redact: ["card.number", "password"],
  serializers: { err: pino.stdSerializers.err } }, pinoOut);
logger.info("started");
logger.debug({ card: { number: "4111", holder: "ada" } }, "paying %s for %d items", "ada", 3);
logger.trace("hidden");
const child = logger.child({ request: 7 });
child.warn({ password: "p", ok: true }, "child line");
const error = new Error("failed");
error.stack = "Error: failed\n    at fixed";
child.error({ err: error }, "with error");
logger.level = "error";
logger.info("filtered out");
console.log("pino levels", logger.isLevelEnabled("warn"), logger.isLevelEnabled("fatal"), pino.levels.values.warn);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "logs-"));
const toFile = pino({ base: null, timestamp: false }, pino.destination({ dest: path.join(folder, "pino.log"), sync: true }));
toFile.info({ n: 1 }, "to a file");
toFile.warn("and again");

const winstonOut = collect("winston");
const jsonOut = collect("winston-json");
const plain = winston.createLogger({
  level: "verbose",
  format: winston.format.combine(
    winston.format.timestamp({ format: () => "T" }),
    winston.format.splat(),
    winston.format.printf(({ level, message, timestamp, ...rest }) => `${timestamp} ${level} ${message} ${JSON.stringify(rest)}`)),
  transports: [new winston.transports.Stream({ stream: winstonOut })],
});
plain.info("hello %s", "world", { extra: 1 });
plain.verbose("detail");
plain.debug("not shown");
plain.child({ module: "db" }).warn("slow query");
const file = winston.createLogger({ format: winston.format.json(), transports: [new winston.transports.File({ filename: path.join(folder, "winston.log") })] });
file.info("winston file", { k: 1 });
const json = winston.createLogger({
  format: winston.format.combine(winston.format.errors({ stack: false }), winston.format.json()),
  defaultMeta: { service: "api" },
  transports: [new winston.transports.Stream({ stream: jsonOut, level: "warn" })],
});
json.warn("careful", { id: 1 });
json.info("dropped");
json.error(new Error("kaput"));

// Ended loggers have written every line to their transports.
const finished = (logger) => new Promise((resolve) => { logger.on("finish", resolve); logger.end(); });
Promise.all([finished(plain), finished(json), finished(file)]).then(() => setImmediate(() => {
  pinoOut.print();
  winstonOut.print();
  jsonOut.print();
  for (const name of ["pino.log", "winston.log"])
    for (const line of fs.readFileSync(path.join(folder, name), "utf8").trim().split("\n")) console.log(name, line);
  fs.rmSync(folder, { recursive: true });
}));
