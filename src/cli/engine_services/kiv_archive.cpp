// `Kiv.Archive`: a tar archive held in memory (gzip-compressed or not) that lists its files,
// extracts them, and is written out as bytes, a Blob or a file. The tar format is read and written
// here in script over node:fs and node:zlib; no archive library is linked.

#include "cli/engine_services/kiv_utilities.h"
#include "cli/engine_services/script_class.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;

constexpr ASCIILiteral archive_class_source = R"JS((function (load) {
  "use strict";
  // Loaded on first use, so that making the class loads no module.
  let fsModule, zlibModule;
  const fs = new Proxy({}, { get: (_, key) => (fsModule ??= load("node:fs"))[key] });
  const zlib = new Proxy({}, { get: (_, key) => (zlibModule ??= load("node:zlib"))[key] });
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const sources = new WeakMap();
  const weakGet = WeakMap.prototype.get, weakSet = WeakMap.prototype.set;
  const typeError = (message) => { const error = new TypeError(message); error.code = "ERR_INVALID_ARG_TYPE"; return error; };
  const isText = (value) => typeof value === "string" || value instanceof String;

  function stateOf(archive, name) {
    const state = archive !== null && typeof archive === "object" ? weakGet.call(sources, archive) : undefined;
    if (state === undefined) {
      const error = new TypeError(`Expected this to be instanceof Archive`);
      error.code = "ERR_INVALID_THIS";
      throw error;
    }
    return state;
  }

  function readOptions(options) {
    if (options === undefined || options === null)
      return { compress: false, level: 6 };
    if (typeof options !== "object")
      throw new Error("Archive: options must be an object");
    const compress = options.compress;
    if (compress === undefined || compress === null || compress === "")
      return { compress: false, level: 6 };
    if (!isText(compress))
      throw typeError("Archive: compress option must be a string");
    if (`${compress}` !== "gzip")
      throw typeError('Archive: compress option must be "gzip"');
    let level = options.level;
    if (level === undefined || level === null || level === "")
      level = 6;
    else if (typeof level !== "number")
      throw new Error("Archive: level must be a number");
    else {
      level = Math.trunc(level) || 0;
      if (level < 1 || level > 12)
        throw new Error("Archive: level must be between 1 and 12");
    }
    return { compress: true, level };
  }

  // Bytes of a data argument now, or a promise of them for a Blob.
  function bytesOf(value) {
    if (value instanceof Blob)
      return value.arrayBuffer().then((buffer) => new Uint8Array(buffer));
    if (value instanceof ArrayBuffer || (typeof SharedArrayBuffer === "function" && value instanceof SharedArrayBuffer))
      return new Uint8Array(value.slice(0));
    if (ArrayBuffer.isView(value))
      return new Uint8Array(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
    return undefined;
  }

  // --- writing -------------------------------------------------------------------------------
  function octal(header, offset, width, value) {
    const text = Math.max(0, Math.floor(value)).toString(8).padStart(width - 1, "0");
    for (let i = 0; i < width - 1; i++)
      header[offset + i] = text.charCodeAt(i);
    header[offset + width - 1] = 0;
  }
  function text(header, offset, width, bytes) {
    header.set(bytes.subarray(0, width), offset);
  }
  function headerBlock(name, size, mtime, type) {
    const header = new Uint8Array(512);
    text(header, 0, 100, name);
    octal(header, 100, 8, 0o644);
    octal(header, 108, 8, 0);
    octal(header, 116, 8, 0);
    octal(header, 124, 12, size);
    octal(header, 136, 12, mtime);
    header.fill(0x20, 148, 156);
    header[156] = type.charCodeAt(0);
    text(header, 257, 6, encoder.encode("ustar\0"));
    text(header, 263, 2, encoder.encode("00"));
    let sum = 0;
    for (let i = 0; i < 512; i++)
      sum += header[i];
    const check = sum.toString(8).padStart(6, "0");
    for (let i = 0; i < 6; i++)
      header[148 + i] = check.charCodeAt(i);
    header[154] = 0;
    header[155] = 0x20;
    return header;
  }
  // A pax record "<len> path=<name>\n", whose length counts its own digits.
  function paxRecord(key, value) {
    const body = encoder.encode(` ${key}=${value}\n`);
    let length = body.length + `${body.length}`.length;
    if (`${length}`.length !== `${body.length}`.length)
      length++;
    return encoder.encode(`${length}${decoder.decode(body)}`);
  }
  function tarball(entries) {
    const mtime = Math.floor(Date.now() / 1000);
    const blocks = [];
    let total = 0;
    const push = (block) => { blocks.push(block); total += block.length; };
    const pad = (length) => { if (length % 512) push(new Uint8Array(512 - (length % 512))); };
    for (const [path, data] of entries) {
      const name = encoder.encode(path);
      if (name.length > 100) {
        const record = paxRecord("path", path);
        push(headerBlock(encoder.encode("PaxHeader/" + path).subarray(0, 100), record.length, mtime, "x"));
        push(record);
        pad(record.length);
      }
      push(headerBlock(name, data.length, mtime, "0"));
      push(data);
      pad(data.length);
    }
    push(new Uint8Array(1024));
    const out = new Uint8Array(total);
    let at = 0;
    for (const block of blocks) {
      out.set(block, at);
      at += block.length;
    }
    return out;
  }
  // The entries of an object of files: strings now, Blobs when the bytes are first needed.
  function entriesOf(object) {
    const entries = [];
    let pending = false;
    for (const path of Object.keys(object)) {
      const value = object[path];
      let data = bytesOf(value);
      if (data === undefined)
        data = encoder.encode(`${value}`);
      else if (typeof data.then === "function")
        pending = true;
      entries.push([path, data]);
    }
    if (!pending)
      return tarball(entries);
    return Promise.all(entries.map(([path, data]) => Promise.resolve(data).then((bytes) => [path, bytes]))).then(tarball);
  }

  // --- reading -------------------------------------------------------------------------------
  const isGzip = (bytes) => bytes.length > 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;
  function inflate(bytes) {
    if (!isGzip(bytes))
      return bytes;
    try {
      const out = zlib.gunzipSync(bytes);
      return new Uint8Array(out.buffer, out.byteOffset, out.byteLength);
    } catch {
      throw new Error("Damaged gzip data");
    }
  }
  function field(bytes, start, width) {
    let end = start;
    while (end < start + width && bytes[end] !== 0)
      end++;
    return decoder.decode(bytes.subarray(start, end));
  }
  function number(bytes, start, width) {
    if (bytes[start] & 0x80) {
      let value = 0;
      for (let i = start + 1; i < start + width; i++)
        value = value * 256 + bytes[i];
      return value;
    }
    const digits = field(bytes, start, width).trim();
    return digits ? parseInt(digits, 8) : 0;
  }
  function validHeader(bytes, at) {
    let sum = 0;
    for (let i = 0; i < 512; i++)
      sum += i >= 148 && i < 156 ? 0x20 : bytes[at + i];
    return sum === number(bytes, at + 148, 8);
  }
  function paxFields(data) {
    const fields = {};
    const source = decoder.decode(data);
    let at = 0;
    while (at < source.length) {
      const space = source.indexOf(" ", at);
      if (space < 0)
        break;
      const length = parseInt(source.slice(at, space), 10);
      if (!(length > 0))
        break;
      const record = source.slice(space + 1, at + length - 1);
      const equals = record.indexOf("=");
      if (equals > 0)
        fields[record.slice(0, equals)] = record.slice(equals + 1);
      at += length;
    }
    return fields;
  }
  // Every entry: { path, type: "file" | "directory" | "symlink" | "other", mode, mtime, data, link }.
  // Zero blocks between archives laid end to end are skipped; a damaged header after the first
  // entry ends the listing.
  function entries(bytes) {
    bytes = inflate(bytes);
    const out = [];
    let at = 0, longName = null, longLink = null, pax = null;
    while (at + 512 <= bytes.length) {
      let zero = true;
      for (let i = at; i < at + 512; i++) {
        if (bytes[i] !== 0) { zero = false; break; }
      }
      if (zero) {
        at += 512;
        continue;
      }
      if (!validHeader(bytes, at)) {
        if (out.length === 0 && longName === null && pax === null)
          throw new Error(at === 0 ? "Unrecognized archive format" : "Damaged tar archive");
        break;
      }
      const size = number(bytes, at + 124, 12);
      const flag = String.fromCharCode(bytes[at + 156] || 0x30);
      const data = bytes.subarray(at + 512, at + 512 + size);
      const next = at + 512 + Math.ceil(size / 512) * 512;
      if (flag === "L" || flag === "K" || flag === "x" || flag === "g") {
        if (flag === "L")
          longName = field(data, 0, data.length);
        else if (flag === "K")
          longLink = field(data, 0, data.length);
        else if (flag === "x")
          pax = paxFields(data);
        at = next;
        continue;
      }
      let path = field(bytes, at, 100);
      const prefix = field(bytes, at + 345, 155);
      if (prefix && field(bytes, at + 257, 6) === "ustar")
        path = prefix + "/" + path;
      let link = field(bytes, at + 157, 100);
      let mtime = number(bytes, at + 136, 12);
      if (longName !== null)
        path = longName;
      if (longLink !== null)
        link = longLink;
      if (pax !== null) {
        if (pax.path !== undefined)
          path = pax.path;
        if (pax.linkpath !== undefined)
          link = pax.linkpath;
        if (pax.mtime !== undefined)
          mtime = Math.floor(Number(pax.mtime)) || mtime;
      }
      longName = longLink = pax = null;
      const type = flag === "0" || flag === "7" ? "file" : flag === "5" ? "directory" : flag === "2" ? "symlink" : "other";
      out.push({ path, type, mode: number(bytes, at + 100, 8), mtime, data, link });
      at = next;
    }
    return out;
  }

  function readGlob(value, name) {
    if (value === undefined || value === null)
      return null;
    let list;
    if (isText(value))
      list = [`${value}`];
    else if (Array.isArray(value)) {
      list = [];
      for (const item of value) {
        if (!isText(item))
          throw typeError(`${name}: glob array must contain only strings`);
        list.push(`${item}`);
      }
    } else
      throw typeError(`${name}: glob must be a string or array of strings`);
    list = list.filter((item) => item !== "");
    if (list.length === 0)
      return null;
    return list.map((item) => (item.length > 1 && item[0] === "!" ? { negative: true, glob: new Kiv.Glob(item.slice(1)) } : item === "!" ? null : { negative: false, glob: new Kiv.Glob(item) })).filter(Boolean);
  }
  function passes(patterns, path) {
    if (patterns === null)
      return true;
    let positive = false, matched = false;
    for (const { negative, glob } of patterns) {
      if (negative) {
        if (glob.match(path))
          return false;
      } else {
        positive = true;
        if (!matched && glob.match(path))
          matched = true;
      }
    }
    return !positive || matched;
  }
  const unsafe = (path) => !path || path[0] === "/" || path[0] === "\\" || (path.length > 1 && path[1] === ":") || path.split(/[\/\\]/).includes("..");

  function extractInto(bytes, root, patterns) {
    const list = entries(bytes);
    fs.mkdirSync(root, { recursive: true });
    let count = 0;
    for (const entry of list) {
      if (unsafe(entry.path) || !passes(patterns, entry.path))
        continue;
      const target = root + "/" + entry.path;
      const parent = target.replace(/\/+$/, "").replace(/\/[^\/]*$/, "");
      try {
        if (entry.type === "directory") {
          fs.mkdirSync(target, { recursive: true, mode: 0o755 });
        } else if (entry.type === "file") {
          fs.mkdirSync(parent, { recursive: true, mode: 0o755 });
          const mode = entry.mode & 0o777 || 0o644;
          try {
            fs.writeFileSync(target, entry.data, { mode });
            fs.chmodSync(target, mode);
          } catch (error) {
            try { fs.unlinkSync(target); } catch {}
            throw error;
          }
          count++;
        } else if (entry.type === "symlink") {
          if (unsafe(entry.link))
            continue;
          fs.mkdirSync(parent, { recursive: true, mode: 0o755 });
          fs.symlinkSync(entry.link, target);
          count++;
        }
      } catch {
        // An entry that cannot be written is skipped; the rest still come out.
      }
    }
    return count;
  }

  function Archive(data, options) {
    if (!new.target) {
      const error = new TypeError("Archive constructor cannot be invoked without 'new'");
      error.code = "ERR_ILLEGAL_CONSTRUCTOR";
      throw error;
    }
    if (arguments.length === 0)
      throw new Error("new Archive() requires an argument");
    if (data === null || typeof data !== "object")
      throw new Error("Expected an object, Blob, TypedArray, or ArrayBuffer");
    const settings = readOptions(options);
    let bytes = bytesOf(data);
    if (bytes === undefined)
      bytes = entriesOf(data);
    weakSet.call(sources, this, { bytes, compress: settings.compress, level: settings.level });
  }

  const bytesNow = (state) => Promise.resolve(state.bytes);
  const output = (state) => bytesNow(state).then((bytes) => {
    if (!state.compress)
      return bytes;
    const out = zlib.gzipSync(bytes, { level: Math.min(state.level, 9) });
    return new Uint8Array(out.buffer, out.byteOffset, out.byteLength);
  });

  const methods = {
    blob() {
      const state = stateOf(this);
      return output(state).then((bytes) => new Blob([bytes]));
    },
    bytes() {
      const state = stateOf(this);
      return output(state);
    },
    extract(path, options) {
      const state = stateOf(this);
      if (!isText(path) || `${path}` === "")
        throw new Error("Archive.extract requires a path argument");
      let patterns = null;
      if (options !== undefined) {
        if (options === null || typeof options !== "object")
          throw new Error("Archive.extract: second argument must be an options object");
        patterns = readGlob(options.glob, "Archive.extract");
      }
      const root = `${path}`;
      return bytesNow(state).then((bytes) => {
        try {
          return extractInto(bytes, root, patterns);
        } catch {
          throw new Error("ReadError");
        }
      });
    },
    files() {
      const state = stateOf(this);
      const patterns = readGlob(arguments[0], "Archive.files");
      return bytesNow(state).then((bytes) => {
        const map = new Map();
        for (const entry of entries(bytes)) {
          if (entry.type === "file" && passes(patterns, entry.path))
            map.set(entry.path, new File([entry.data], entry.path, { lastModified: entry.mtime * 1000 }));
        }
        return map;
      });
    },
  };
  for (const name of ["blob", "bytes", "extract", "files"])
    Object.defineProperty(Archive.prototype, name, { value: methods[name], writable: true, enumerable: false, configurable: false });
  Object.defineProperty(Archive.prototype, Symbol.toStringTag, { value: "Archive", configurable: true });

  const write = {
    write(path, data) {
      const options = arguments[2];
      if (arguments.length < 2)
        throw typeError("Archive.write requires 2 arguments (path, data)");
      if (!isText(path))
        throw typeError("Archive.write: first argument must be a string path");
      let state;
      const existing = data !== null && typeof data === "object" ? weakGet.call(sources, data) : undefined;
      const settings = readOptions(options);
      if (existing !== undefined)
        state = { bytes: existing.bytes, compress: settings.compress, level: settings.level };
      else {
        if (data === null || typeof data !== "object")
          throw typeError("Expected an object, Blob, TypedArray, ArrayBuffer, or Archive");
        let bytes = bytesOf(data);
        if (bytes === undefined)
          bytes = entriesOf(data);
        state = { bytes, compress: settings.compress, level: settings.level };
      }
      const file = `${path}`;
      return output(state).then((bytes) => {
        fs.writeFileSync(file, bytes, { mode: 0o644 });
      });
    },
  }.write;
  Object.defineProperty(Archive, "write", { value: write, writable: true, enumerable: false, configurable: true });
  return Archive;
}))JS"_s;

JSValue make_archive_class(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::MarkedArgumentBuffer natives;
    natives.append(builtin_module_loader(global));
    return make_script_class(global, archive_class_source, "kiv:archive"_s, natives);
}

}  // namespace

void register_kiv_archive()
{
    Host::register_kiv_lazy("Archive", make_archive_class);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
void register_kiv_archive() { }
}  // namespace kiv::cli

#endif
