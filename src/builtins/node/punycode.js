// node:punycode: Punycode (RFC 3492) and the IDNA label mapping on top of it, with the API of the
// punycode package node 20 bundles (under the version it reports). Loading it warns only under
// --pending-deprecation, as in node 20. The bundler's browser stand-in of node:punycode is this
// text less that one line (cmake/generate_fallback_text.py).

if (@lazy(pending_deprecation)) process.emitWarning("The `punycode` module is deprecated. Please use a userland alternative instead.", "DeprecationWarning", "DEP0040");

// The bootstring parameters Punycode fixes.
const kBase = 36;
const kTMin = 1;
const kTMax = 26;
const kSkew = 38;
const kDamp = 700;
const kInitialBias = 72;
const kInitialN = 0x80;
// Arithmetic stays within 31 bits: beyond that is an overflow, as in the reference decoder.
const kMaxInt = 0x7fffffff;

const kMessages = {
  __proto__: null,
  overflow: "Overflow: input needs wider integers to process",
  "not-basic": "Illegal input >= 0x80 (not a basic code point)",
  "invalid-input": "Invalid input",
};

function fail(kind) {
  throw new RangeError(kMessages[kind]);
}

// The code points of a string; a surrogate without its pair stands for itself.
function codePointsOf(text) {
  const points = [];
  for (const ch of text) points.push(ch.codePointAt(0));
  return points;
}

function textOf(points) {
  return String.fromCodePoint(...points);
}

// A digit's value: a-z and A-Z are 0-25, 0-9 are 26-35; anything else is no digit (kBase).
function digitValue(unit) {
  if (unit >= 0x30 && unit <= 0x39) return unit - 0x30 + 26;
  if (unit >= 0x41 && unit <= 0x5a) return unit - 0x41;
  if (unit >= 0x61 && unit <= 0x7a) return unit - 0x61;
  return kBase;
}

function digitChar(value) {
  return String.fromCharCode(value < 26 ? 0x61 + value : 0x30 + value - 26);
}

// The threshold of the digit at position k for the current bias.
function threshold(k, bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// The bias after a code point: delta scaled down so that the next one's digits stay few.
function nextBias(delta, pointCount, first) {
  delta = first ? Math.floor(delta / kDamp) : delta >> 1;
  delta += Math.floor(delta / pointCount);
  let k = 0;
  const limit = ((kBase - kTMin) * kTMax) >> 1;
  while (delta > limit) {
    delta = Math.floor(delta / (kBase - kTMin));
    k += kBase;
  }
  return Math.floor(k + ((kBase - kTMin + 1) * delta) / (delta + kSkew));
}

// Punycode to text. The part before the last "-" is copied as it is (it must be ASCII); the rest
// is a list of variable-length numbers, each saying where the next code point goes and which it is.
function decode(input) {
  const length = input.length;
  let copied = input.lastIndexOf("-");
  if (copied < 0) copied = 0;
  const points = [];
  for (let j = 0; j < copied; j++) {
    const unit = input.charCodeAt(j);
    if (unit >= 0x80) fail("not-basic");
    points.push(unit);
  }
  let n = kInitialN;
  let bias = kInitialBias;
  let i = 0;
  let at = copied > 0 ? copied + 1 : 0;
  while (at < length) {
    const before = i;
    let weight = 1;
    for (let k = kBase; ; k += kBase) {
      if (at >= length) fail("invalid-input");
      const digit = digitValue(input.charCodeAt(at++));
      if (digit >= kBase) fail("invalid-input");
      if (digit > Math.floor((kMaxInt - i) / weight)) fail("overflow");
      i += digit * weight;
      const t = threshold(k, bias);
      if (digit < t) break;
      if (weight > Math.floor(kMaxInt / (kBase - t))) fail("overflow");
      weight *= kBase - t;
    }
    const count = points.length + 1;
    bias = nextBias(i - before, count, before === 0);
    if (Math.floor(i / count) > kMaxInt - n) fail("overflow");
    n += Math.floor(i / count);
    i %= count;
    points.splice(i, 0, n);
    i++;
  }
  return textOf(points);
}

// Text to Punycode: the ASCII code points first (then "-" if there were any), then each other
// code point, smallest first, as the distance from the last insertion in variable-length digits.
function encode(input) {
  const points = codePointsOf(input);
  let out = "";
  for (const point of points) if (point < 0x80) out += String.fromCharCode(point);
  const basicCount = out.length;
  let handled = basicCount;
  if (basicCount > 0) out += "-";
  let n = kInitialN;
  let delta = 0;
  let bias = kInitialBias;
  while (handled < points.length) {
    let next = kMaxInt;
    for (const point of points) if (point >= n && point < next) next = point;
    if (next - n > Math.floor((kMaxInt - delta) / (handled + 1))) fail("overflow");
    delta += (next - n) * (handled + 1);
    n = next;
    for (const point of points) {
      if (point < n && ++delta > kMaxInt) fail("overflow");
      if (point !== n) continue;
      let q = delta;
      for (let k = kBase; ; k += kBase) {
        const t = threshold(k, bias);
        if (q < t) break;
        out += digitChar(t + ((q - t) % (kBase - t)));
        q = Math.floor((q - t) / (kBase - t));
      }
      out += digitChar(q);
      bias = nextBias(delta, handled + 1, handled === basicCount);
      delta = 0;
      handled++;
    }
    delta++;
    n++;
  }
  return out;
}

// Applies fn to each label of a domain (the ideographic full stops count as dots too). In an
// e-mail address only what follows the "@" is a domain.
function eachLabel(domain, fn) {
  const at = domain.split("@");
  let local = "";
  if (at.length > 1) {
    local = at[0] + "@";
    domain = at[1];
  }
  const labels = domain.replace(/[\x2E\u3002\uFF0E\uFF61]/g, ".").split(".");
  for (let k = 0; k < labels.length; k++) labels[k] = fn(labels[k]);
  return local + labels.join(".");
}

function toASCII(domain) {
  return eachLabel(domain, (label) => (/[^\0-\x7F]/.test(label) ? "xn--" + encode(label) : label));
}

function toUnicode(domain) {
  return eachLabel(domain, (label) => (label.startsWith("xn--") ? decode(label.slice(4).toLowerCase()) : label));
}

export default {
  version: "2.1.0",
  ucs2: { decode: codePointsOf, encode: textOf },
  decode,
  encode,
  toASCII,
  toUnicode,
};
