// node:os: the shapes of what each function returns (figures of this machine by type and range
// only), the constants, and the checks of getPriority, setPriority and userInfo.
const os = require("os");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const types = (object) => Object.fromEntries(Object.keys(object).sort().map((key) => [key, typeof object[key]]));

rows["EOL"] = () => os.EOL;
rows["devNull"] = () => os.devNull;
rows["arch"] = () => [os.arch(), os.arch() === process.arch];
rows["platform"] = () => [os.platform(), os.platform() === process.platform];
rows["type"] = () => os.type();
rows["endianness"] = () => os.endianness();
rows["machine"] = () => typeof os.machine();
rows["release"] = () => typeof os.release();
rows["version"] = () => typeof os.version();
rows["hostname"] = () => [typeof os.hostname(), os.hostname().length > 0];
rows["homedir"] = () => [typeof os.homedir(), os.homedir() === (process.env.HOME || os.homedir())];
rows["tmpdir"] = () => {
  const saved = process.env.TMPDIR;
  process.env.TMPDIR = "/tmp/kiv-table/";
  const trailing = os.tmpdir();
  process.env.TMPDIR = "/";
  const root = os.tmpdir();
  if (saved === undefined) delete process.env.TMPDIR; else process.env.TMPDIR = saved;
  return [trailing, root];
};
rows["uptime"] = () => [typeof os.uptime(), os.uptime() > 0];
rows["freemem"] = () => [typeof os.freemem(), os.freemem() > 0, os.freemem() <= os.totalmem()];
rows["totalmem"] = () => [typeof os.totalmem(), Number.isInteger(os.totalmem())];
rows["availableParallelism"] = () => [Number.isInteger(os.availableParallelism()), os.availableParallelism() >= 1];
rows["loadavg"] = () => { const load = os.loadavg(); return [load.length, load.every((value) => typeof value === "number" && value >= 0)]; };
rows["cpus"] = () => { const cpus = os.cpus(); return [cpus.length > 0, types(cpus[0]), types(cpus[0].times)]; };
rows["networkInterfaces"] = () => {
  const interfaces = os.networkInterfaces();
  const loopback = interfaces.lo && interfaces.lo.find((entry) => entry.family === "IPv4");
  return [typeof interfaces, loopback && { ...types(loopback), address: loopback.address, netmask: loopback.netmask, internal: loopback.internal, cidr: loopback.cidr, mac: loopback.mac }];
};
rows["userInfo"] = () => { const info = os.userInfo(); return [types(info), info.uid === process.getuid(), info.gid === process.getgid()]; };
rows["userInfo{encoding}"] = () => { const info = os.userInfo({ encoding: "buffer" }); return [Buffer.isBuffer(info.username), Buffer.isBuffer(info.homedir), Buffer.isBuffer(info.shell), typeof info.uid]; };
rows["userInfo{encoding} bad"] = () => [1, "x", { encoding: 1 }, { encoding: "nope" }].map((options) => attempt(() => types(os.userInfo(options))));
rows["userInfo{encoding} getter throws"] = () => attempt(() => os.userInfo({ get encoding() { throw new Error("from the getter"); } }));

rows["getPriority"] = () => [typeof os.getPriority(), os.getPriority() === os.getPriority(0), os.getPriority(process.pid) === os.getPriority()];
rows["getPriority bad"] = () => ["x", 1.5, {}, -1.5, 2 ** 31].map((pid) => attempt(() => os.getPriority(pid)));
rows["getPriority missing process"] = () => { try { os.getPriority(2 ** 22 + 12345); } catch (error) { return [error.name, error.code, error.errno, error.syscall, error.message, error.info && types(error.info)]; } };
rows["setPriority"] = () => { const before = os.getPriority(); os.setPriority(before); os.setPriority(0, before); return os.getPriority() === before; };
rows["setPriority bad"] = () => [["x"], [1.5], [0, -21], [0, 20], [0, "1"], [{}, 1], [0, 1.5]].map((args) => attempt(() => os.setPriority(...args)));
rows["setPriority missing process"] = () => { try { os.setPriority(2 ** 22 + 12345, 0); } catch (error) { return [error.name, error.code, error.syscall, error.message]; } };

rows["constants.signals"] = () => [os.constants.signals.SIGINT, os.constants.signals.SIGTERM, os.constants.signals.SIGKILL, os.constants.signals.SIGUSR1, Object.isFrozen(os.constants.signals), Object.keys(os.constants.signals).length];
rows["constants.errno"] = () => [os.constants.errno.ENOENT, os.constants.errno.EACCES, os.constants.errno.EADDRINUSE, Object.isFrozen(os.constants.errno), Object.keys(os.constants.errno).length];
rows["constants.priority"] = () => os.constants.priority;
rows["constants.dlopen"] = () => os.constants.dlopen;
rows["constants.UV_UDP_REUSEADDR"] = () => os.constants.UV_UDP_REUSEADDR;
rows["constants frozen"] = () => [Object.isFrozen(os.constants), Object.keys(os.constants).sort()];
// The numbers are read-only and stay, the groups are not frozen and may be replaced, and the
// flat constants module is frozen whole.
const shape = (object) => [Object.getPrototypeOf(object) === null, Object.isExtensible(object), Object.isFrozen(object),
  ...Object.keys(object).slice(0, 2).map((name) => { const { writable, configurable } = Object.getOwnPropertyDescriptor(object, name); return [name, writable, configurable]; })];
rows["constants descriptors"] = () => [shape(os.constants), shape(os.constants.signals), shape(os.constants.errno), shape(os.constants.priority), shape(os.constants.dlopen), shape(require("constants"))];
// Strict code throws on a write that can't happen (the engines word it differently: the class is compared).
rows["constants writes"] = () => {
  "use strict";
  const refused = (call) => { try { return ["ok", call()]; } catch (error) { return error.name; } };
  const signals = os.constants.signals;
  const added = refused(() => { signals.KIV_TABLE = 1; return [signals.KIV_TABLE, delete signals.KIV_TABLE]; });
  return [refused(() => { signals.SIGINT = 99; }), refused(() => delete signals.SIGINT), signals.SIGINT, added,
    refused(() => { require("constants").SIGINT = 99; }), refused(() => { os.constants.UV_UDP_REUSEADDR = 0; }), os.constants.UV_UDP_REUSEADDR];
};
rows["exports"] = () => Object.keys(os).sort();

const differences = {
  "userInfo{encoding}": "the runtime's userInfo reads the encoding but always answers with strings",
  "userInfo{encoding} bad": "options that are not an object are a TypeError with the engine's message \"Type error\"",
  "getPriority bad": "ERR_OUT_OF_RANGE words a range as \">= a and <= b\" where node writes \"&&\"",
  "setPriority bad": "ERR_OUT_OF_RANGE words a range as \">= a and <= b\" where node writes \"&&\"",
};
module.exports = { module: "os", rows, differences };
