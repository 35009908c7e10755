// internal:readline/keys: turns the characters a terminal sends into 'keypress' events. A key is
// either one character or an escape sequence (ESC, ESC ESC, ESC O..., ESC [...]); a sequence is
// gathered until it is whole, then named from the table below. A lone ESC at the end of a chunk is
// given escapeCodeTimeout milliseconds for the rest of its sequence before it counts as the key.
var { StringDecoder } = require("node:string_decoder");

var ESC = "\x1b";
var kReader = Symbol("keypress reader");
// Set on the interface given to emitKeypressEvents: whether the last chunk was one key (a typed key
// rather than pasted text), read by the line editor.
var kSawKeyPress = Symbol("_sawKeyPress");
var defaultEscapeCodeTimeout = 500;

// The named keys of the escape sequences: the code (the sequence without ESC and modifiers) to the
// key's name, with the modifier some terminals fold into the code.
var namedCodes = {
  __proto__: null,
  // xterm and gnome, ESC O letter and ESC [ letter
  "OP": "f1", "OQ": "f2", "OR": "f3", "OS": "f4",
  "[P": "f1", "[Q": "f2", "[R": "f3", "[S": "f4",
  "OA": "up", "OB": "down", "OC": "right", "OD": "left", "OE": "clear", "OF": "end", "OH": "home",
  "[A": "up", "[B": "down", "[C": "right", "[D": "left", "[E": "clear", "[F": "end", "[H": "home",
  // xterm and rxvt, ESC [ number ~
  "[11~": "f1", "[12~": "f2", "[13~": "f3", "[14~": "f4", "[15~": "f5", "[17~": "f6", "[18~": "f7",
  "[19~": "f8", "[20~": "f9", "[21~": "f10", "[23~": "f11", "[24~": "f12",
  "[1~": "home", "[2~": "insert", "[3~": "delete", "[4~": "end", "[5~": "pageup", "[6~": "pagedown",
  "[7~": "home", "[8~": "end",
  // bracketed paste
  "[200~": "paste-start", "[201~": "paste-end",
  // Cygwin and libuv
  "[[A": "f1", "[[B": "f2", "[[C": "f3", "[[D": "f4", "[[E": "f5",
  // putty
  "[[5~": "pageup", "[[6~": "pagedown",
};
var shiftedCodes = {
  __proto__: null,
  "[a": "up", "[b": "down", "[c": "right", "[d": "left", "[e": "clear",
  "[2$": "insert", "[3$": "delete", "[5$": "pageup", "[6$": "pagedown", "[7$": "home", "[8$": "end",
  "[Z": "tab",
};
var controlCodes = {
  __proto__: null,
  "Oa": "up", "Ob": "down", "Oc": "right", "Od": "left", "Oe": "clear",
  "[2^": "insert", "[3^": "delete", "[5^": "pageup", "[6^": "pagedown", "[7^": "home", "[8^": "end",
};

function allDigits(text) {
  for (var i = 0; i < text.length; i++) {
    if (!isDigit(text[i]))
      return false;
  }
  return true;
}

// What follows ESC [ in a sequence: a number of up to three digits, then `;` and a
// modifier digit, then the final character. Numbered keys (`3~`, `5;5~`, `2$`) keep their number
// in the code, letter keys (`A`, `1;5A`) only the letter; the modifier, when given, is one more
// than the bits of shift (1), meta (2, 8) and ctrl (4). Anything else is kept whole, modifier -1.
function parseCommand(command) {
  var final = command[command.length - 1];
  var body = command.slice(0, -1);
  var separator = body.indexOf(";");
  var number = separator === -1 ? body : body.slice(0, separator);
  var modifierDigit = separator === -1 ? "" : body.slice(separator + 1);
  var modifierValid = separator === -1 || (modifierDigit.length === 1 && isDigit(modifierDigit));
  var modifier = modifierDigit ? modifierDigit.charCodeAt(0) - 49 : 0;
  if (allDigits(number) && modifierValid) {
    if (final === "~" || final === "^" || final === "$") {
      if (number.length >= 1 && number.length <= 2)
        return { code: number + final, modifier };
      if (number.length === 3 && final === "~" && separator === -1)
        return { code: number + final, modifier: -1 };
    } else if (final !== @undefined && /^[A-Za-z]$/.test(final)) {
      if (number.length === 0 && separator === -1)
        return { code: final, modifier: 0 };
      if (number.length === 1 && separator === -1)
        return { code: final, modifier: number.charCodeAt(0) - 49 };
      if (number.length === 1)
        return { code: final, modifier };
    }
  }
  return { code: command, modifier: -1 };
}

var wordCharacter = /^[0-9A-Za-z]$/;

function isDigit(character) {
  return character >= "0" && character <= "9";
}

// The UTF-16 length of the character at `index` (2 for a surrogate pair).
function characterLength(text, index) {
  var unit = text.charCodeAt(index);
  if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
    var next = text.charCodeAt(index + 1);
    if (next >= 0xdc00 && next <= 0xdfff)
      return 2;
  }
  return 1;
}

// Reads one key from the start of `text`: null while the sequence is not whole yet. With `flush`
// the text has ended (the escape wait ran out), and what is missing reads as nothing.
function readKey(text, flush) {
  var position = 0;
  function next() {
    if (position >= text.length)
      return flush ? "" : null;
    var length = characterLength(text, position);
    var character = text.slice(position, position + length);
    position += length;
    return character;
  }

  var character = next();
  var escaped = false;
  if (character === ESC) {
    escaped = true;
    if ((character = next()) === null)
      return null;
    if (character === ESC && (character = next()) === null)
      return null;
  }
  var key = { sequence: null, name: @undefined, ctrl: false, meta: false, shift: false };

  if (escaped && (character === "O" || character === "[")) {
    var code = character;
    var modifier = 0;
    if (character === "O") {
      if ((character = next()) === null)
        return null;
      if (isDigit(character)) {
        modifier = character.charCodeAt(0) - 49;
        if ((character = next()) === null)
          return null;
      }
      code += character;
    } else {
      if ((character = next()) === null)
        return null;
      if (character === "[") {
        code += character;
        if ((character = next()) === null)
          return null;
      }
      // The command starts at the last code unit read.
      var commandStart = position - 1;
      // Up to three digits, then an optional `;` and one modifier digit.
      for (var digits = 0; digits < 3 && isDigit(character); digits++) {
        if ((character = next()) === null)
          return null;
      }
      if (character === ";") {
        if ((character = next()) === null)
          return null;
        if (isDigit(character) && next() === null)
          return null;
      }
      var parsed = parseCommand(text.slice(commandStart, position));
      code += parsed.code;
      if (parsed.modifier !== -1)
        modifier = parsed.modifier;
    }
    key.ctrl = (modifier & 4) !== 0;
    key.meta = (modifier & 10) !== 0;
    key.shift = (modifier & 1) !== 0;
    key.code = code;
    if (code in shiftedCodes) {
      key.name = shiftedCodes[code];
      key.shift = true;
    } else if (code in controlCodes) {
      key.name = controlCodes[code];
      key.ctrl = true;
    } else if (code in namedCodes) {
      key.name = namedCodes[code];
    } else {
      key.name = "undefined";
    }
  } else if (character === "\r") {
    key.name = "return";
    key.meta = escaped;
  } else if (character === "\n") {
    key.name = "enter";
    key.meta = escaped;
  } else if (character === "\t") {
    key.name = "tab";
    key.meta = escaped;
  } else if (character === "\b" || character === "\x7f") {
    key.name = "backspace";
    key.meta = escaped;
  } else if (character === ESC) {
    key.name = "escape";
    key.meta = escaped;
  } else if (character === " ") {
    key.name = "space";
    key.meta = escaped;
  } else if (!escaped && character <= "\x1a") {
    // Control-letter: \x01 is ctrl+a.
    key.name = String.fromCharCode(character.charCodeAt(0) + 96);
    key.ctrl = true;
  } else if (wordCharacter.test(character)) {
    key.name = character.toLowerCase();
    key.shift = character !== key.name;
    key.meta = escaped;
  } else if (escaped) {
    key.name = character.length ? @undefined : "escape";
    key.meta = true;
  }
  key.sequence = text.slice(0, position);
  key.escaped = escaped;
  return key;
}

function emitKey(stream, key) {
  var escaped = key.escaped;
  delete key.escaped;
  var sequence = key.sequence;
  if (sequence.length !== 0 && (key.name !== @undefined || escaped))
    stream.emit("keypress", escaped ? @undefined : sequence, key);
  else if (characterLength(sequence, 0) === sequence.length)
    stream.emit("keypress", sequence, key);
}

// The decoding state of one stream: the bytes' decoder, the sequence gathered so far and the
// escape wait.
class KeyReader {
  constructor(stream, readlineInterface) {
    this.stream = stream;
    this.readlineInterface = readlineInterface;
    this.decoder = new StringDecoder("utf8");
    this.pending = "";
    this.escapeTimer = @undefined;
    this.escapeCodeTimeout = readlineInterface.escapeCodeTimeout ?? defaultEscapeCodeTimeout;
  }

  push(character) {
    if (this.pending === "" && character !== ESC) {
      // A plain character is a whole key: most input takes this road.
      var key = readKey(character, false);
      emitKey(this.stream, key);
      return;
    }
    this.pending += character;
    var key = readKey(this.pending, false);
    if (key !== null) {
      this.pending = "";
      emitKey(this.stream, key);
    }
  }

  flush() {
    this.escapeTimer = @undefined;
    if (this.pending === "")
      return;
    var key = readKey(this.pending, true);
    this.pending = "";
    emitKey(this.stream, key);
  }

  write(chunk) {
    var text = typeof chunk === "string" ? chunk : this.decoder.write(chunk);
    if (!text)
      return;
    clearTimeout(this.escapeTimer);
    var readlineInterface = this.readlineInterface;
    readlineInterface[kSawKeyPress] = characterLength(text, 0) === text.length;
    // Completion waits for the chunk's last key, so that pasted tabs insert themselves.
    readlineInterface.isCompletionEnabled = false;
    for (var index = 0; index < text.length;) {
      var length = characterLength(text, index);
      var character = length === 1 ? text[index] : text.slice(index, index + length);
      index += length;
      var last = index === text.length;
      if (last)
        readlineInterface.isCompletionEnabled = true;
      try {
        this.push(character);
      } catch (error) {
        // A throwing listener loses the sequence it was in, not the reader.
        this.pending = "";
        throw error;
      }
      if (last && character === ESC)
        this.escapeTimer = setTimeout(() => this.flush(), this.escapeCodeTimeout);
    }
  }
}

function emitKeypressEvents(stream, readlineInterface = {}) {
  if (stream[kReader])
    return;
  var reader = new KeyReader(stream, readlineInterface);
  stream[kReader] = reader;

  // Data is read only while someone listens for keys; the reader waits for a new listener else.
  function onData(chunk) {
    if (stream.listenerCount("keypress") > 0) {
      reader.write(chunk);
    } else {
      stream.removeListener("data", onData);
      stream.on("newListener", onNewListener);
    }
  }
  function onNewListener(event) {
    if (event === "keypress") {
      stream.on("data", onData);
      stream.removeListener("newListener", onNewListener);
    }
  }
  if (stream.listenerCount("keypress") > 0)
    stream.on("data", onData);
  else
    stream.on("newListener", onNewListener);
}

export default { emitKeypressEvents, characterLength, kSawKeyPress };
