// node:crypto's key objects (secret, public and private), CryptoKey, key parsing and export (PEM,
// DER, JWK), key-pair and secret-key generation, Sign and Verify, one-shot sign/verify, the RSA
// encryption functions, diffieHellman over key objects, and X509Certificate, over the keys binding
// (node/crypto/keys.h) of the random binding (@lazy(crypto_random_binding)).
var random = @lazy(crypto_random_binding);
var native = random.keys;
var digestBinding = @lazy(crypto_digest_binding);
var validators = require("internal:validators");
var validateString = validators.validateString;
var validateFunction = validators.validateFunction;
var validateObject = validators.validateObject;
var validateUint32 = validators.validateUint32;
var validateInt32 = validators.validateInt32;
var validateInteger = validators.validateInteger;
var validateOneOf = validators.validateOneOf;
var ReflectApply = Reflect.apply;
var ObjectDefineProperty = Object.defineProperty;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var isView = ArrayBuffer.isView;
var StringPrototypeToLowerCase = (function () {}).call.bind(String.prototype.toLowerCase);

var kKeyMaterial = Symbol("kKeyMaterial");
var kKeyObject = Symbol("kKeyObject");
var kAlgorithm = Symbol("kAlgorithm");
var kExtractable = Symbol("kExtractable");
var kUsages = Symbol("kUsages");
var kConstructing = Symbol("kConstructing");

function isAnyArrayBuffer(value) {
  return value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer);
}

function isStringOrBuffer(value) {
  return typeof value === "string" || isView(value) || isAnyArrayBuffer(value);
}

var bufferTypes = "string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView";
var viewTypes = "an instance of Buffer, TypedArray, or DataView";

function getArrayBufferOrView(buffer, name, encoding) {
  if (isAnyArrayBuffer(buffer))
    return buffer;
  if (typeof buffer === "string") {
    if (encoding === "buffer")
      encoding = "utf8";
    return Buffer.from(buffer, encoding);
  }
  if (!isView(buffer))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, bufferTypes, buffer);
  return buffer;
}

function illegalConstructor() {
  var error = new TypeError("Illegal constructor");
  error.code = "ERR_ILLEGAL_CONSTRUCTOR";
  return error;
}

function invalidKeyType(type, expected) {
  return @makeErrorWithCode(ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE, type, expected);
}

function incompatibleOptions(encoding, problem) {
  return @makeErrorWithCode(ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS, `The selected key encoding ${encoding} ${problem}.`);
}

function invalidJwk(message) {
  return @makeErrorWithCode(ERR_CRYPTO_INVALID_JWK, message || "Invalid JWK data");
}

// ---- CryptoKey ----

var CryptoKey = @functionFromText("kConstructing", "illegal",
  "return function CryptoKey(token) { if (token !== kConstructing) throw illegal(); };")(kConstructing, illegalConstructor);

function isCryptoKey(value) {
  return value !== null && typeof value === "object" && kKeyObject in value && value instanceof CryptoKey;
}

function newCryptoKey(keyObject, algorithm, extractable, usages) {
  var key = new CryptoKey(kConstructing);
  ObjectDefineProperty(key, kKeyObject, { __proto__: null, value: keyObject });
  ObjectDefineProperty(key, kAlgorithm, { __proto__: null, value: algorithm });
  ObjectDefineProperty(key, kExtractable, { __proto__: null, value: extractable });
  ObjectDefineProperty(key, kUsages, { __proto__: null, value: usages });
  return key;
}

function cryptoKeyGetter(name, read) {
  ObjectDefineProperty(CryptoKey.prototype, name, {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() {
      if (!isCryptoKey(this))
        throw @makeErrorWithCode(ERR_INVALID_THIS, "CryptoKey");
      return read(this);
    },
  });
}
cryptoKeyGetter("type", key => key[kKeyObject].type);
cryptoKeyGetter("extractable", key => key[kExtractable]);
cryptoKeyGetter("algorithm", key => key[kAlgorithm]);
cryptoKeyGetter("usages", key => Array.from(key[kUsages]));
ObjectDefineProperty(CryptoKey.prototype, Symbol.toStringTag, { __proto__: null, value: "CryptoKey", configurable: true });
ObjectDefineProperty(CryptoKey.prototype, Symbol.for("nodejs.util.inspect.custom"), {
  __proto__: null,
  configurable: true,
  writable: true,
  value: function (depth) {
    if (depth < 0 || !isCryptoKey(this))
      return this;
    // A plain stand-in of the same name, so the inspector lays out and indents the members itself.
    var shown = new CryptoKeyView();
    shown.type = this.type;
    shown.extractable = this.extractable;
    shown.algorithm = this.algorithm;
    shown.usages = this.usages;
    return shown;
  },
});
var CryptoKeyView = @functionFromText("return function CryptoKey() {};")();

// ---- key objects ----

class KeyObject {
  constructor(type, material) {
    if (type !== "secret" && type !== "public" && type !== "private")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "type", type);
    // Only the key classes made here hold key material; node refuses any other handle.
    if (new.target === KeyObject)
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "handle", "object", material);
    ObjectDefineProperty(this, kKeyMaterial, { __proto__: null, value: material, writable: false, enumerable: false });
  }

  static from(key) {
    if (!isCryptoKey(key))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key", "an instance of CryptoKey", key);
    return key[kKeyObject];
  }

  equals(otherKeyObject) {
    if (!(otherKeyObject instanceof KeyObject))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "otherKeyObject", "an instance of KeyObject", otherKeyObject);
    if (otherKeyObject.type !== this.type)
      return false;
    var mine = this[kKeyMaterial];
    var theirs = otherKeyObject[kKeyMaterial];
    if (this.type !== "secret")
      return native.equals(mine, theirs);
    return mine.byteLength === theirs.byteLength && random.timingSafeEqual(mine, theirs);
  }
}

class SecretKeyObject extends KeyObject {
  constructor(material) {
    super("secret", material);
  }

  get type() {
    return "secret";
  }

  get symmetricKeySize() {
    return this[kKeyMaterial].byteLength;
  }

  get asymmetricKeyType() {
    return @undefined;
  }

  ["export"](options) {
    if (options !== @undefined && (options === null || typeof options !== "object"))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", "object", options);
    var format = options?.format;
    if (format === "jwk")
      return { kty: "oct", k: this[kKeyMaterial].toString("base64url") };
    if (format !== @undefined && format !== "buffer")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.format", format, "must be one of: undefined, 'buffer', 'jwk'");
    return Buffer.from(this[kKeyMaterial]);
  }
}

var jwkCurveNames = { prime256v1: "P-256", secp384r1: "P-384", secp521r1: "P-521", secp256k1: "secp256k1" };
var okpCurveNames = { ed25519: "Ed25519", x25519: "X25519", ed448: "Ed448", x448: "X448" };
// The raw key length of each OKP curve.
var okpKeySizes = { Ed25519: 32, X25519: 32, Ed448: 57, X448: 56 };

function b64url(buffer) {
  return buffer.toString("base64url");
}

// The JWK of an asymmetric key, in node's member order.
function exportJwk(handle, type, isPrivate) {
  var parts = native.keyComponents(handle);
  if (type === "rsa") {
    var jwk = { kty: "RSA", n: b64url(parts[0]), e: b64url(parts[1]) };
    if (isPrivate) {
      jwk.d = b64url(parts[2]);
      jwk.p = b64url(parts[3]);
      jwk.q = b64url(parts[4]);
      jwk.dp = b64url(parts[5]);
      jwk.dq = b64url(parts[6]);
      jwk.qi = b64url(parts[7]);
    }
    return jwk;
  }
  if (type === "ec") {
    var crv = jwkCurveNames[parts[0]];
    if (crv === @undefined)
      throw @makeErrorWithCode(ERR_CRYPTO_JWK_UNSUPPORTED_CURVE, `Unsupported JWK EC curve: ${parts[0]}.`);
    var ec = { kty: "EC", x: b64url(parts[1]), y: b64url(parts[2]), crv };
    if (isPrivate)
      ec.d = b64url(parts[3]);
    return ec;
  }
  if (okpCurveNames[type] !== @undefined) {
    var okp = { crv: okpCurveNames[type] };
    if (isPrivate)
      okp.d = b64url(parts[1]);
    okp.x = b64url(parts[0]);
    okp.kty = "OKP";
    return okp;
  }
  throw @makeErrorWithCode(ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE, "Unsupported JWK Key Type.");
}

// A key's details: [type, private, bits or curve, exponent hex, divisor bits].
function detailsOf(handle) {
  var cached = detailCache.get(handle);
  if (cached === @undefined) {
    cached = native.keyDetails(handle);
    detailCache.set(handle, cached);
  }
  return cached;
}
var detailCache = new WeakMap();

class AsymmetricKeyObject extends KeyObject {
  get asymmetricKeyType() {
    return detailsOf(this[kKeyMaterial])[0];
  }

  get asymmetricKeyDetails() {
    var details = detailsOf(this[kKeyMaterial]);
    switch (details[0]) {
      case "rsa":
      case "rsa-pss": {
        var rsa = { modulusLength: details[2], publicExponent: BigInt("0x" + details[3]) };
        if (details[5] !== @undefined) {
          rsa.hashAlgorithm = details[5];
          rsa.mgf1HashAlgorithm = details[6];
          rsa.saltLength = details[7];
        }
        return rsa;
      }
      case "ec":
        return { namedCurve: details[2] };
      case "dsa":
        return { modulusLength: details[2], divisorLength: details[4] };
      default:
        return {};
    }
  }
}

class PublicKeyObject extends AsymmetricKeyObject {
  constructor(handle) {
    super("public", handle);
  }

  get type() {
    return "public";
  }

  ["export"](options) {
    if (options && options.format === "jwk")
      return exportJwk(this[kKeyMaterial], this.asymmetricKeyType, false);
    var encoding = keyEncodingSettings(options, this.asymmetricKeyType, true);
    return native.exportPublicKey(this[kKeyMaterial], encoding.format === "pem", encodingNumbers[encoding.type]);
  }
}

class PrivateKeyObject extends AsymmetricKeyObject {
  constructor(handle) {
    super("private", handle);
  }

  get type() {
    return "private";
  }

  ["export"](options) {
    if (options && options.format === "jwk") {
      if (options.passphrase !== @undefined)
        throw incompatibleOptions("jwk", "does not support encryption");
      return exportJwk(this[kKeyMaterial], this.asymmetricKeyType, true);
    }
    var encoding = keyEncodingSettings(options, this.asymmetricKeyType, false);
    return exportPrivate(this[kKeyMaterial], encoding);
  }
}

function exportPrivate(handle, encoding) {
  var result = native.exportPrivateKey(handle, encoding.format === "pem", encodingNumbers[encoding.type], encoding.cipher, encoding.passphrase);
  if (result === @undefined)
    throw @makeErrorWithCode(ERR_CRYPTO_UNKNOWN_CIPHER, "Unknown cipher");
  return result;
}

ObjectDefineProperty(KeyObject.prototype, Symbol.toStringTag, { __proto__: null, value: "KeyObject", configurable: true });

// ---- key encodings ----

var encodingNumbers = { pkcs1: 0, pkcs8: 1, spki: 2, sec1: 3 };

// The encodings a key can be written in: which kind of key each holds, and the one key type some
// are limited to.
var keyEncodingTypes = {
  __proto__: null,
  pkcs1: { holdsPublic: true, holdsPrivate: true, keyType: "rsa", limitText: "can only be used for RSA keys" },
  spki: { holdsPublic: true, holdsPrivate: false },
  pkcs8: { holdsPublic: false, holdsPrivate: true },
  sec1: { holdsPublic: false, holdsPrivate: true, keyType: "ec", limitText: "can only be used for EC keys" },
};

function keyFormatOf(value, fallback, optionName) {
  if (value === @undefined && fallback !== @undefined)
    return fallback;
  if (value !== "pem" && value !== "der" && value !== "jwk")
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, optionName, value);
  return value;
}

// `isPublic` is true or false when the kind of key is known, undefined when either will do.
function keyEncodingTypeOf(value, required, keyType, isPublic, optionName) {
  if (value === @undefined && !required)
    return @undefined;
  var rule = typeof value === "string" ? keyEncodingTypes[value] : @undefined;
  var fits = rule !== @undefined && (isPublic === @undefined || (isPublic ? rule.holdsPublic : rule.holdsPrivate));
  if (!fits)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, optionName, value);
  if (rule.keyType !== @undefined && keyType !== @undefined && keyType !== rule.keyType)
    throw incompatibleOptions(value, rule.limitText);
  return value;
}

// The format, type, cipher and passphrase of an encoding option object. `keyType` is given when
// writing a key (export and generation), absent when reading one; `objName` is the option the
// object came in, for the messages.
function keyEncodingSettings(enc, keyType, isPublic, objName) {
  validateObject(enc, "options");
  var optionName = (field) => (objName === @undefined ? `options.${field}` : `options.${objName}.${field}`);
  var reading = keyType === @undefined;
  var format = keyFormatOf(enc.format, reading ? "pem" : @undefined, optionName("format"));
  // Reading PEM finds the type in the text; JWK has none.
  var typeRequired = format !== "jwk" && (!reading || format === "der");
  var type = keyEncodingTypeOf(enc.type, typeRequired, keyType, isPublic, optionName("type"));
  var settings = { format, type, cipher: @undefined, passphrase: @undefined };
  if (isPublic === true)
    return settings;
  var cipher = enc.cipher;
  var passphrase = enc.passphrase;
  var textEncoding = enc.encoding;
  if (reading) {
    if (passphrase !== @undefined && !isStringOrBuffer(passphrase))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, optionName("passphrase"), passphrase);
  } else if (cipher == null) {
    // A passphrase with nothing to encrypt with.
    if (passphrase !== @undefined)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, optionName("cipher"), cipher);
  } else {
    if (typeof cipher !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, optionName("cipher"), cipher);
    if (format === "der" && (type === "pkcs1" || type === "sec1"))
      throw incompatibleOptions(type, "does not support encryption");
    if (!isStringOrBuffer(passphrase))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, optionName("passphrase"), passphrase);
  }
  settings.cipher = cipher;
  if (passphrase !== @undefined)
    settings.passphrase = getArrayBufferOrView(passphrase, "key.passphrase", textEncoding);
  return settings;
}

// ---- key input ----

// What a key argument is wanted for: used as it is or made into a new KeyObject, and whether it
// must be (or give) a private key.
var usePublic = { creating: false, wantsPrivate: false };
var usePrivate = { creating: false, wantsPrivate: true };
var makePublic = { creating: true, wantsPrivate: false };
var makePrivate = { creating: true, wantsPrivate: true };

function handleOfKeyObject(key, purpose) {
  // createPrivateKey reads material only: a KeyObject already is one.
  if (purpose === makePrivate)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key", bufferTypes, key);
  if (key.type === "private")
    return key[kKeyMaterial];
  // A public key is no source of a private one, nor of a new public KeyObject.
  if (purpose.wantsPrivate || purpose.creating)
    throw invalidKeyType(key.type, "private");
  if (key.type !== "public")
    throw invalidKeyType(key.type, "private or public");
  return key[kKeyMaterial];
}

function jwkBytes(text) {
  return Buffer.from(text, "base64");
}

function handleFromJwk(key, purpose) {
  validateObject(key, "key");
  validateOneOf(key.kty, "key.kty", ["RSA", "EC", "OKP"]);
  var isPublic = !purpose.wantsPrivate;
  var handle;
  if (key.kty === "OKP") {
    validateString(key.crv, "key.crv");
    validateOneOf(key.crv, "key.crv", ["Ed25519", "Ed448", "X25519", "X448"]);
    validateString(key.x, "key.x");
    if (!isPublic)
      validateString(key.d, "key.d");
    var keyData = jwkBytes(isPublic ? key.x : key.d);
    if (keyData.byteLength !== okpKeySizes[key.crv])
      throw invalidJwk();
    handle = native.rawKey(key.crv.toLowerCase(), keyData, !isPublic);
    if (handle === null)
      throw invalidJwk();
    return handle;
  }
  if (key.kty === "EC") {
    validateString(key.crv, "key.crv");
    validateOneOf(key.crv, "key.crv", ["P-256", "secp256k1", "P-384", "P-521"]);
    validateString(key.x, "key.x");
    validateString(key.y, "key.y");
    if (!isPublic)
      validateString(key.d, "key.d");
    handle = native.ecFromComponents(key.crv, jwkBytes(key.x), jwkBytes(key.y), isPublic ? @undefined : jwkBytes(key.d));
    if (handle === null)
      throw invalidJwk("Invalid JWK EC key");
    return handle;
  }
  validateString(key.n, "key.n");
  validateString(key.e, "key.e");
  var names = ["n", "e"];
  if (!isPublic) {
    for (var name of ["d", "p", "q", "dp", "dq", "qi"]) {
      validateString(key[name], `key.${name}`);
      names.push(name);
    }
  }
  var numbers = names.map(name => jwkBytes(key[name]));
  handle = ReflectApply(native.rsaFromComponents, native, numbers);
  if (handle === null)
    throw invalidJwk("Invalid JWK RSA key");
  return handle;
}

// The KeyObject a KeyObject or CryptoKey argument stands for, or null.
function keyObjectBehind(value) {
  if (value instanceof KeyObject)
    return value;
  return isCryptoKey(value) ? value[kKeyObject] : null;
}

// A private key is made from material only; every other use also takes an existing key.
function keyTypesFor(purpose) {
  return purpose === makePrivate ? bufferTypes : "string or an instance of ArrayBuffer, Buffer, TypedArray, DataView, KeyObject, or CryptoKey";
}

// What a key argument gives: an existing key's handle, or material to parse with its encoding.
function prepareAsymmetricKey(key, purpose) {
  var existing = keyObjectBehind(key);
  if (existing !== null)
    return { handle: handleOfKeyObject(existing, purpose) };
  if (isStringOrBuffer(key))
    return { format: "pem", data: getArrayBufferOrView(key, "key") };
  if (key === null || typeof key !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key", keyTypesFor(purpose), key);
  var material = key.key;
  var inner = keyObjectBehind(material);
  if (inner !== null)
    return { handle: handleOfKeyObject(inner, purpose) };
  if (key.format === "jwk") {
    validateObject(material, "key.key");
    return { handle: handleFromJwk(material, purpose) };
  }
  if (!isStringOrBuffer(material))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key.key", keyTypesFor(purpose), material);
  var input = keyEncodingSettings(key, @undefined, purpose.wantsPrivate ? false : @undefined);
  input.data = getArrayBufferOrView(material, "key", key.encoding);
  return input;
}

// What OpenSSL 3 says when an encryption is asked of a key that can't encrypt (EC, Ed25519, DH).
function keyTypeRefused() {
  var error = new Error("error:03000096:digital envelope routines::operation not supported for this keytype");
  error.library = "digital envelope routines";
  error.reason = "operation not supported for this keytype";
  error.code = "ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE";
  return error;
}

function unsupportedKey() {
  var error = new Error("error:1E08010C:DECODER routines::unsupported");
  error.library = "DECODER routines";
  error.reason = "unsupported";
  error.code = "ERR_OSSL_UNSUPPORTED";
  return error;
}

// A parse answer: a handle, or the outcome number of the binding (0 not recognised,
// 1 passphrase needed, 2 failed without a library error).
function parsed(result) {
  if (typeof result !== "number")
    return result;
  if (result === 1)
    return passphraseRequired();
  return unsupportedKey();
}

function passphraseRequired() {
  return @makeErrorWithCode(ERR_MISSING_PASSPHRASE, "Passphrase required for encrypted key");
}

function parsePrivate(prepared) {
  var result = native.parsePrivateKey(prepared.data, prepared.format === "pem", encodingNumbers[prepared.type] ?? 1, prepared.passphrase);
  if (typeof result === "number")
    throw parsed(result);
  return result;
}

// A public key from material that holds a public or a private key.
function parsePublicOrPrivate(prepared) {
  var pem = prepared.format === "pem";
  var type = prepared.type;
  if (pem || type === "spki" || type === "pkcs1") {
    var result = native.parsePublicKey(prepared.data, pem, encodingNumbers[type] ?? 2);
    if (typeof result !== "number")
      return result;
    if (!pem && type === "spki")
      throw unsupportedKey();
  }
  var privateKey = native.parsePrivateKey(prepared.data, pem, encodingNumbers[type] ?? 1, prepared.passphrase);
  if (typeof privateKey === "number")
    throw parsed(privateKey);
  return privateKey;
}

function handleOf(prepared, wantPrivate) {
  if (prepared.handle !== @undefined)
    return prepared.handle;
  return wantPrivate ? parsePrivate(prepared) : parsePublicOrPrivate(prepared);
}

function createPublicKey(key) {
  var prepared = prepareAsymmetricKey(key, makePublic);
  var handle = handleOf(prepared, false);
  return new PublicKeyObject(native.publicPart(handle));
}

function createPrivateKey(key) {
  var prepared = prepareAsymmetricKey(key, makePrivate);
  var handle = handleOf(prepared, true);
  if (!detailsOf(handle)[1])
    throw unsupportedKey();
  return new PrivateKeyObject(handle);
}

function createSecretKey(key, encoding) {
  if (typeof key === "string")
    key = Buffer.from(key, encoding);
  else if (isAnyArrayBuffer(key) || isView(key))
    key = Buffer.from(isView(key) ? new Uint8Array(key.buffer, key.byteOffset, key.byteLength) : new Uint8Array(key));
  else
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key", ["ArrayBuffer", "Buffer", "TypedArray", "DataView"], key);
  return new SecretKeyObject(key);
}

function privateHandle(key) {
  return handleOf(prepareAsymmetricKey(key, usePrivate), true);
}

function publicHandle(key) {
  return handleOf(prepareAsymmetricKey(key, usePublic), false);
}

// ---- key-pair generation ----

function wrapPair(privateHandle, encoding) {
  var publicHandleValue = native.publicPart(privateHandle);
  var publicKey, privateKey;
  if (encoding.publicFormat === @undefined)
    publicKey = new PublicKeyObject(publicHandleValue);
  else if (encoding.publicFormat === "jwk")
    publicKey = exportJwk(publicHandleValue, detailsOf(publicHandleValue)[0], false);
  else
    publicKey = native.exportPublicKey(publicHandleValue, encoding.publicFormat === "pem", encodingNumbers[encoding.publicType]);
  if (encoding.privateFormat === @undefined)
    privateKey = new PrivateKeyObject(privateHandle);
  else if (encoding.privateFormat === "jwk")
    privateKey = exportJwk(privateHandle, detailsOf(privateHandle)[0], true);
  else
    privateKey = exportPrivate(privateHandle, { format: encoding.privateFormat, type: encoding.privateType, cipher: encoding.cipher, passphrase: encoding.passphrase });
  return { publicKey, privateKey };
}

function parseGenerationEncoding(keyType, options) {
  var publicKeyEncoding = options?.publicKeyEncoding;
  var privateKeyEncoding = options?.privateKeyEncoding;
  var result = {};
  if (publicKeyEncoding != null) {
    if (typeof publicKeyEncoding !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.publicKeyEncoding", publicKeyEncoding);
    var pub = keyEncodingSettings(publicKeyEncoding, keyType, keyType ? true : @undefined, "publicKeyEncoding");
    result.publicFormat = pub.format;
    result.publicType = pub.type;
  }
  if (privateKeyEncoding != null) {
    if (typeof privateKeyEncoding !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.privateKeyEncoding", privateKeyEncoding);
    var priv = keyEncodingSettings(privateKeyEncoding, keyType, false, "privateKeyEncoding");
    result.privateFormat = priv.format;
    result.privateType = priv.type;
    result.cipher = priv.cipher;
    result.passphrase = priv.passphrase;
    if (priv.cipher != null && !native.cipherKnown(priv.cipher))
      throw @makeErrorWithCode(ERR_CRYPTO_UNKNOWN_CIPHER, "Unknown cipher");
  }
  return result;
}

function unsupportedType(type) {
  return @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "type", type, "must be a supported key type");
}

function optionPair(first, second) {
  return @makeErrorWithCode(ERR_INCOMPATIBLE_OPTION_PAIR, `Option "${first}" cannot be used in combination with option "${second}"`);
}

// 'dh' key pairs come from a MODP group, or a prime and generator: [6, prime, generator], or new
// parameters of a prime length: [7, length, generator].
function dhGenerationRequest(options) {
  validateObject(options, "options");
  var group = options.group;
  var primeLength = options.primeLength;
  var prime = options.prime;
  var generator = options.generator;
  if (group != null) {
    if (prime != null)
      throw optionPair("group", "prime");
    if (primeLength != null)
      throw optionPair("group", "primeLength");
    if (generator != null)
      throw optionPair("group", "generator");
    validateString(group, "options.group");
    return [6, digestBinding.dhGet(digestBinding.dhNewGroup(group), 0), 2, @undefined];
  }
  if (prime == null && primeLength == null)
    throw @makeErrorWithCode(ERR_MISSING_OPTION, "At least one of the group, prime, or primeLength options is required");
  if (prime == null) {
    validateInt32(primeLength, "options.primeLength", 0);
  } else {
    if (primeLength != null)
      throw optionPair("prime", "primeLength");
    if (!isView(prime) && !isAnyArrayBuffer(prime))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.prime", "an instance of Buffer, TypedArray, or DataView", prime);
  }
  if (generator != null)
    validateInt32(generator, "options.generator", 0);
  else
    generator = 2;
  return prime == null ? [7, primeLength, generator, @undefined] : [6, prime, generator, @undefined];
}

function deprecatedPssOption(name, replacement) {
  try {
    process.emitWarning(`"options.${name}" is deprecated, use "options.${replacement}" instead.`, "DeprecationWarning", "DEP0154");
  } catch {}
}

// An 'rsa-pss' request's restrictions: [digest, MGF1 digest, salt length], each undefined when not given.
function readRsaPssOptions(options) {
  var hash = options.hash;
  var mgf1Hash = options.mgf1Hash;
  var hashAlgorithm = options.hashAlgorithm;
  var mgf1HashAlgorithm = options.mgf1HashAlgorithm;
  var saltLength = options.saltLength;
  if (saltLength !== @undefined)
    validateInt32(saltLength, "options.saltLength", 0);
  var digest, mgf1Digest;
  if (hashAlgorithm !== @undefined) {
    validateString(hashAlgorithm, "options.hashAlgorithm");
    digest = hashAlgorithm;
  }
  if (mgf1HashAlgorithm !== @undefined) {
    validateString(mgf1HashAlgorithm, "options.mgf1HashAlgorithm");
    mgf1Digest = mgf1HashAlgorithm;
  }
  if (hash !== @undefined) {
    deprecatedPssOption("hash", "hashAlgorithm");
    validateString(hash, "options.hash");
    digest = hash;
  }
  if (mgf1Hash !== @undefined) {
    deprecatedPssOption("mgf1Hash", "mgf1HashAlgorithm");
    validateString(mgf1Hash, "options.mgf1Hash");
    mgf1Digest = mgf1Hash;
  }
  if (digest !== @undefined && digestBinding.digestInfo(digest) === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + digest);
  if (mgf1Digest !== @undefined && digestBinding.digestInfo(mgf1Digest) === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid MGF1 digest: " + mgf1Digest);
  return [digest, mgf1Digest, saltLength];
}

// The binding's request for a key type: [kind, bits or curve, exponent, divisor bits].
function generationRequest(type, options) {
  validateString(type, "type");
  var encoding = parseGenerationEncoding(type, options);
  if (options !== @undefined)
    validateObject(options, "options");
  var request;
  switch (type) {
    case "rsa":
    case "rsa-pss": {
      validateObject(options, "options");
      validateUint32(options.modulusLength, "options.modulusLength");
      var publicExponent = options.publicExponent;
      if (publicExponent == null)
        publicExponent = 0x10001;
      else
        validateUint32(publicExponent, "options.publicExponent");
      if (type === "rsa") {
        request = [0, options.modulusLength, publicExponent, @undefined];
        break;
      }
      request = [12, options.modulusLength, publicExponent, @undefined, readRsaPssOptions(options)];
      break;
    }
    case "dsa": {
      validateObject(options, "options");
      validateUint32(options.modulusLength, "options.modulusLength");
      var divisorLength = options.divisorLength;
      if (divisorLength == null)
        divisorLength = -1;
      else
        validateInt32(divisorLength, "options.divisorLength", 0);
      // FIPS 186's divisor sizes, smaller than the modulus.
      if (divisorLength !== -1 && ((divisorLength !== 160 && divisorLength !== 224 && divisorLength !== 256) || divisorLength >= options.modulusLength))
        throw @makeErrorWithCode(ERR_CRYPTO_UNSUPPORTED_OPERATION, `A ${divisorLength}-bit divisor is not supported with a ${options.modulusLength}-bit DSA modulus`);
      request = [5, options.modulusLength, @undefined, divisorLength];
      break;
    }
    case "ec": {
      validateObject(options, "options");
      validateString(options.namedCurve, "options.namedCurve");
      var paramEncoding = options.paramEncoding;
      if (paramEncoding != null && paramEncoding !== "named" && paramEncoding !== "explicit")
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.paramEncoding", paramEncoding);
      if (!native.curveKnown(options.namedCurve))
        throw @makeErrorWithCode(ERR_CRYPTO_INVALID_CURVE, "Invalid EC curve name");
      request = [paramEncoding === "explicit" ? 9 : 2, options.namedCurve, @undefined, @undefined];
      break;
    }
    case "ed25519":
      request = [3, 0, @undefined, @undefined];
      break;
    case "ed448":
      request = [10, 0, @undefined, @undefined];
      break;
    case "x448":
      request = [11, 0, @undefined, @undefined];
      break;
    case "dh":
      request = dhGenerationRequest(options);
      break;
    case "x25519":
      request = [4, 0, @undefined, @undefined];
      break;
    default:
      throw unsupportedType(type);
  }
  return { request, encoding };
}

function generateKeyPairSync(type, options) {
  var job = generationRequest(type, options);
  var r = job.request;
  var pss = r[4] || [];
  var handle = native.generateKeyPair(r[0], r[1], r[2], r[3], @undefined, pss[0], pss[1], pss[2]);
  return wrapPair(handle, job.encoding);
}

function generateKeyPair(type, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "callback");
  var job = generationRequest(type, options);
  var r = job.request;
  var pss = r[4] || [];
  native.generateKeyPair(r[0], r[1], r[2], r[3], (error, handle) => {
    if (error)
      return ReflectApply(callback, @undefined, [error]);
    var pair;
    try {
      pair = wrapPair(handle, job.encoding);
    } catch (encodeError) {
      return ReflectApply(callback, @undefined, [encodeError]);
    }
    ReflectApply(callback, @undefined, [null, pair.publicKey, pair.privateKey]);
  }, pss[0], pss[1], pss[2]);
}

// util.promisify(generateKeyPair) resolves to { publicKey, privateKey }.
ObjectDefineProperty(generateKeyPair, Symbol.for("nodejs.util.promisify.custom"), {
  __proto__: null,
  configurable: true,
  value: function generateKeyPair(type, options) {
    return new Promise((resolve, reject) => {
      generateKeyPairWithCallback(type, options, (error, publicKey, privateKey) => (error ? reject(error) : resolve({ publicKey, privateKey })));
    });
  },
});
var generateKeyPairWithCallback = generateKeyPair;

var aesKeyLengths = [128, 192, 256];

function secretKeyLength(type, options) {
  validateString(type, "type");
  validateObject(options, "options");
  var length = options.length;
  switch (type) {
    case "hmac":
      validateInteger(length, "options.length", 8, 2 ** 31 - 1);
      break;
    case "aes":
      validateOneOf(length, "options.length", aesKeyLengths);
      break;
    default:
      throw unsupportedType(type);
  }
  return Math.floor(length / 8);
}

function generateKeySync(type, options) {
  return new SecretKeyObject(random.randomBytes(secretKeyLength(type, options)));
}

function generateKey(type, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "callback");
  var size = secretKeyLength(type, options);
  var bytes = Buffer.allocUnsafe(size);
  random.randomFill(bytes, 0, size);
  process.nextTick(() => ReflectApply(callback, @undefined, [null, new SecretKeyObject(bytes)]));
}

// ---- signatures ----

function getIntOption(name, options) {
  var value = options[name];
  if (value !== @undefined) {
    if (value === value >> 0)
      return value;
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, `options.${name}`, value);
  }
  return @undefined;
}

function dsaEncodingOf(options) {
  if (options !== null && typeof options === "object") {
    var dsaEncoding = options.dsaEncoding === @undefined ? "der" : options.dsaEncoding;
    if (dsaEncoding === "der")
      return false;
    if (dsaEncoding === "ieee-p1363")
      return true;
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.dsaEncoding", dsaEncoding);
  }
  return false;
}

function checkDigest(algorithm) {
  if (algorithm != null && digestBinding.digestInfo(algorithm) === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + algorithm);
}

function signatureResult(result, algorithm) {
  if (result === @undefined)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + algorithm);
  return result;
}

function signOneShot(algorithm, data, key, callback) {
  if (algorithm != null) {
    validateString(algorithm, "algorithm");
    algorithm = signerDigestName(algorithm);
  }
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  data = getArrayBufferOrView(data, "data");
  if (!key)
    throw @makeErrorWithCode(ERR_CRYPTO_SIGN_KEY_REQUIRED, "No key provided to sign");
  var padding = getIntOption("padding", key);
  var saltLength = getIntOption("saltLength", key);
  var p1363 = dsaEncodingOf(key);
  var handle = privateHandle(key);
  checkDigest(algorithm);
  if (callback === @undefined)
    return signatureResult(native.sign(handle, algorithm, data, padding, saltLength, p1363), algorithm);
  native.sign(handle, algorithm, data, padding, saltLength, p1363, (error, signature) => {
    if (error)
      return ReflectApply(callback, @undefined, [error]);
    ReflectApply(callback, @undefined, [null, signature]);
  });
}

function verifyOneShot(algorithm, data, key, signature, callback) {
  if (algorithm != null) {
    validateString(algorithm, "algorithm");
    algorithm = signerDigestName(algorithm);
  }
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  data = getArrayBufferOrView(data, "data");
  if (!isView(data))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "data", viewTypes, data);
  var padding = getIntOption("padding", key);
  var saltLength = getIntOption("saltLength", key);
  var p1363 = dsaEncodingOf(key);
  if (!isView(signature))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "signature", viewTypes, signature);
  var handle = publicHandle(key);
  checkDigest(algorithm);
  if (callback === @undefined)
    return signatureResult(native.verify(handle, algorithm, data, padding, saltLength, p1363, signature), algorithm);
  native.verify(handle, algorithm, data, padding, saltLength, p1363, signature, (error, valid) => {
    if (error)
      return ReflectApply(callback, @undefined, [error]);
    ReflectApply(callback, @undefined, [null, valid]);
  });
}

// Sign and Verify are Writable streams that hash the data as it arrives and sign or check the
// digest at the end; the stream module is linked when the first one is made.
var kDigest = Symbol("kDigest");
var kAlgorithmName = Symbol("kAlgorithmName");
// Set once the digest is signed or checked: the hash is gone, so the signer takes nothing more.
var kSignerDone = Symbol("kSignerDone");
var streamsLinked = false;

function linkStreams() {
  if (streamsLinked)
    return;
  streamsLinked = true;
  var Writable = require("node:stream").Writable;
  ObjectSetPrototypeOf(Sign.prototype, Writable.prototype);
  ObjectSetPrototypeOf(Sign, Writable);
  ObjectSetPrototypeOf(Verify.prototype, Writable.prototype);
  ObjectSetPrototypeOf(Verify, Writable);
}

// OpenSSL's legacy name of SHA-1 for DSA, which node's Sign and Verify (not its Hash) still take.
function signerDigestName(algorithm) {
  return StringPrototypeToLowerCase(algorithm) === "dss1" ? "sha1" : algorithm;
}

function initSigner(self, algorithm, options) {
  validateString(algorithm, "algorithm");
  algorithm = signerDigestName(algorithm);
  if (digestBinding.digestInfo(algorithm) === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest");
  linkStreams();
  ObjectDefineProperty(self, kDigest, { __proto__: null, value: digestBinding.hashNew(algorithm) });
  ObjectDefineProperty(self, kAlgorithmName, { __proto__: null, value: algorithm });
  ObjectDefineProperty(self, kSignerDone, { __proto__: null, value: false, writable: true });
  ReflectApply(require("node:stream").Writable, self, [options]);
}

var Sign = @functionFromText("init", "return function Sign(algorithm, options) { if (!new.target) return new Sign(algorithm, options); init(this, algorithm, options); };")(initSigner);
var Verify = @functionFromText("init", "return function Verify(algorithm, options) { if (!new.target) return new Verify(algorithm, options); init(this, algorithm, options); };")(initSigner);

function signerUpdate(data, encoding) {
  if (typeof data === "string") {
    encoding = encoding || "utf8";
    if (!Buffer.isEncoding(encoding))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", encoding);
  } else if (!isView(data)) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "data", "string or an instance of Buffer, TypedArray, or DataView", data);
  }
  checkSignerOpen(this);
  digestBinding.update(this[kDigest], data, encoding);
  return this;
}

function signerWrite(chunk, encoding, callback) {
  this.update(chunk, encoding);
  callback();
}

// The digest of what was written; a signer signs or checks once.
function checkSignerOpen(self) {
  if (self[kSignerDone])
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_STATE, "Not initialised");
}

function finishDigest(self) {
  checkSignerOpen(self);
  self[kSignerDone] = true;
  return digestBinding.digest(self[kDigest], "buffer", true);
}

function unsupportedSigner(handle) {
  var type = detailsOf(handle)[0];
  if (okpCurveNames[type] !== @undefined)
    throw @makeErrorWithCode(ERR_CRYPTO_UNSUPPORTED_OPERATION, "Unsupported crypto operation");
}

Sign.prototype.update = signerUpdate;
Sign.prototype._write = signerWrite;
Sign.prototype.sign = function sign(options, encoding) {
  if (!options)
    throw @makeErrorWithCode(ERR_CRYPTO_SIGN_KEY_REQUIRED, "No key provided to sign");
  var handle = privateHandle(options);
  var padding = getIntOption("padding", options);
  var saltLength = getIntOption("saltLength", options);
  var p1363 = dsaEncodingOf(options);
  unsupportedSigner(handle);
  var signature = signatureResult(native.signDigest(handle, this[kAlgorithmName], finishDigest(this), padding, saltLength, p1363), this[kAlgorithmName]);
  if (encoding && encoding !== "buffer")
    return signature.toString(encoding);
  return signature;
};

Verify.prototype.update = signerUpdate;
Verify.prototype._write = signerWrite;
Verify.prototype.verify = function verify(options, signature, sigEncoding) {
  // As node: the arguments are all checked before the key is parsed.
  var prepared = prepareAsymmetricKey(options, usePublic);
  var padding = getIntOption("padding", options);
  var saltLength = getIntOption("saltLength", options);
  var p1363 = dsaEncodingOf(options);
  signature = getArrayBufferOrView(signature, "signature", sigEncoding || "utf8");
  var handle = handleOf(prepared, false);
  unsupportedSigner(handle);
  return signatureResult(native.signDigest(handle, this[kAlgorithmName], finishDigest(this), padding, saltLength, p1363, signature), this[kAlgorithmName]);
};

function createSign(algorithm, options) {
  return new Sign(algorithm, options);
}

function createVerify(algorithm, options) {
  return new Verify(algorithm, options);
}

// ---- RSA encryption ----

var RSA_PKCS1_PADDING = 1;
var RSA_PKCS1_OAEP_PADDING = 4;

function rsaFunction(operation, defaultPadding, wantPrivate) {
  return function (options, buffer) {
    // As node: the options are checked before the key is parsed, and any key (public or private)
    // reaches the operation, which refuses what it cannot use.
    var prepared = prepareAsymmetricKey(options, wantPrivate ? usePrivate : usePublic);
    var padding = options.padding || defaultPadding;
    var oaepHash = options.oaepHash;
    var encoding = options.encoding;
    var oaepLabel = options.oaepLabel;
    if (oaepHash !== @undefined)
      validateString(oaepHash, "key.oaepHash");
    if (oaepLabel !== @undefined)
      oaepLabel = getArrayBufferOrView(oaepLabel, "key.oaepLabel", encoding);
    buffer = getArrayBufferOrView(buffer, "buffer", encoding);
    var handle = handleOf(prepared, false);
    if (operation === 1 && padding === RSA_PKCS1_PADDING)
      throw paddingRefused();
    var type = detailsOf(handle)[0];
    if (type !== "rsa" && type !== "rsa-pss")
      throw keyTypeRefused();
    var result = native.rsaCipher(handle, operation, buffer, padding, oaepHash, oaepLabel);
    if (result === @undefined)
      throw @makeErrorWithCode(ERR_OSSL_EVP_INVALID_DIGEST, "Invalid digest used");
    return result;
  };
}

function paddingRefused() {
  var error = new TypeError("RSA_PKCS1_PADDING is no longer supported for private decryption, this can be reverted with --security-revert=CVE-2023-46809");
  error.code = "ERR_INVALID_ARG_VALUE";
  return error;
}

var publicEncrypt = rsaFunction(0, RSA_PKCS1_OAEP_PADDING, false);
var privateDecrypt = rsaFunction(1, RSA_PKCS1_OAEP_PADDING, true);
var privateEncrypt = rsaFunction(2, RSA_PKCS1_PADDING, true);
var publicDecrypt = rsaFunction(3, RSA_PKCS1_PADDING, false);

// ---- key agreement ----

var agreementKeyTypes = ["dh", "ec", "x448", "x25519"];

function diffieHellman(options, callback) {
  validateObject(options, "options");
  var asynchronous = arguments.length >= 2 && callback !== @undefined;
  if (asynchronous)
    validateFunction(callback, "callback");
  var privateKey = options.privateKey;
  var publicKey = options.publicKey;
  if (!(privateKey instanceof KeyObject))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.privateKey", privateKey);
  if (!(publicKey instanceof KeyObject))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.publicKey", publicKey);
  if (privateKey.type !== "private")
    throw invalidKeyType(privateKey.type, "private");
  if (publicKey.type !== "public" && publicKey.type !== "private")
    throw invalidKeyType(publicKey.type, "public or private");
  var privateType = privateKey.asymmetricKeyType;
  var publicType = publicKey.asymmetricKeyType;
  if (privateType !== publicType || !agreementKeyTypes.includes(privateType))
    throw @makeErrorWithCode(ERR_CRYPTO_INCOMPATIBLE_KEY, "key types for Diffie-Hellman", `${privateType} and ${publicType}`);
  // The library's own error (different domain parameters, say) is what node throws.
  if (!asynchronous)
    return native.deriveSecret(privateKey[kKeyMaterial], publicKey[kKeyMaterial]);
  native.deriveSecret(privateKey[kKeyMaterial], publicKey[kKeyMaterial], (error, secret) => {
    if (error)
      return ReflectApply(callback, @undefined, [@makeErrorWithCode(ERR_CRYPTO_OPERATION_FAILED, "diffieHellman failed")]);
    ReflectApply(callback, @undefined, [null, secret]);
  });
}

// ---- Web Crypto: RSA, EC and OKP keys ----

var DOMExceptionClass = DOMException;

function domError(message, name) {
  return new DOMExceptionClass(message, name);
}

function operationFailed() {
  return domError("The operation failed for an operation-specific reason", "OperationError");
}

var webDigests = { "sha-1": "SHA-1", "sha-256": "SHA-256", "sha-384": "SHA-384", "sha-512": "SHA-512" };
var webNodeDigest = { "SHA-1": "sha1", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512" };
var webCurves = ["P-256", "P-384", "P-521"];
var curveOfNode = { prime256v1: "P-256", secp384r1: "P-384", secp521r1: "P-521" };
var rsaAlgorithms = ["RSASSA-PKCS1-v1_5", "RSA-PSS", "RSA-OAEP"];
var webUsages = {
  "RSASSA-PKCS1-v1_5": [["verify"], ["sign"]],
  "RSA-PSS": [["verify"], ["sign"]],
  "RSA-OAEP": [["encrypt", "wrapKey"], ["decrypt", "unwrapKey"]],
  ECDSA: [["verify"], ["sign"]],
  Ed25519: [["verify"], ["sign"]],
  Ed448: [["verify"], ["sign"]],
  ECDH: [[], ["deriveKey", "deriveBits"]],
  X25519: [[], ["deriveKey", "deriveBits"]],
  X448: [[], ["deriveKey", "deriveBits"]],
};
// generateKeyPair's kinds of the OKP algorithms.
var okpGenerationKinds = { Ed25519: 3, X25519: 4, Ed448: 10, X448: 11 };
var usageOrder = ["encrypt", "decrypt", "sign", "verify", "deriveKey", "deriveBits", "wrapKey", "unwrapKey"];
var asymmetricNames = {};
for (var asymmetricName in webUsages)
  asymmetricNames[asymmetricName.toLowerCase()] = asymmetricName;

function webBytes(data, name) {
  if (isView(data))
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice();
  if (isAnyArrayBuffer(data))
    return new Uint8Array(data).slice();
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name || "data", "an instance of ArrayBuffer, Buffer, TypedArray, or DataView", data);
}

function toArrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

// A required member missing from an algorithm dictionary, worded as Web IDL's conversion of it.
function missingOption(name, dictionary) {
  var member = name.slice(name.indexOf(".") + 1);
  var error = new TypeError(`Failed to normalize algorithm: passed algorithm can not be converted to '${dictionary}' because '${member}' is required in '${dictionary}'.`);
  error.code = "ERR_MISSING_OPTION";
  return error;
}

function webHash(value, name, dictionary) {
  if (value === @undefined)
    throw missingOption(name, dictionary);
  var text = typeof value === "string" ? value : value?.name;
  var hash = webDigests[String(text).toLowerCase()];
  if (hash === @undefined)
    throw domError("Unrecognized algorithm name", "NotSupportedError");
  return hash;
}

function article(name) {
  return /^[AEIOUX]|^RSA|^HMAC|^ECD/.test(name) ? "an" : "a";
}

// node's import checks of the elliptic-curve algorithms write "a" before every name.
function importArticle(name) {
  return rsaAlgorithms.includes(name) ? "an" : "a";
}

function unsupportedUsage(name, importing) {
  return domError(`Unsupported key usage for ${importing ? importArticle(name) : article(name)} ${name} key`, "SyntaxError");
}

// A JWK's key_ops: a list, without a known operation twice, naming every usage asked for.
function validateKeyOps(keyOps, usages) {
  if (keyOps === @undefined)
    return;
  if (keyOps === null || typeof keyOps !== "object" || typeof keyOps[Symbol.iterator] !== "function")
    throw Object.assign(new TypeError("Failed to execute 'importKey' on 'SubtleCrypto': 'key_ops' of 'JsonWebKey' (2nd argument) can not be converted to sequence."), { code: "ERR_INVALID_ARG_TYPE" });
  var operations = Array.from(keyOps, String);
  var seen = [];
  for (var operation of operations) {
    if (!usageOrder.includes(operation))
      continue;
    if (seen.includes(operation))
      throw domError("Duplicate key operation", "DataError");
    seen.push(operation);
  }
  for (var usage of usages) {
    if (!operations.includes(usage))
      throw domError("Key operations and usage mismatch", "DataError");
  }
}

function usageList(name, usages, allowed, importing) {
  if (usages === null || typeof usages !== "object" || typeof usages[Symbol.iterator] !== "function")
    throw new TypeError("usages must be a sequence");
  var list = [];
  for (var usage of usages) {
    usage = String(usage);
    if (!usageOrder.includes(usage))
      throw new TypeError(`'${usage}' is not a valid enum value of type KeyUsage`);
    if (!allowed.includes(usage))
      throw unsupportedUsage(name, importing);
    if (!list.includes(usage))
      list.push(usage);
  }
  return list;
}

function keyAlgorithmOf(name, handle, hash) {
  var details = detailsOf(handle);
  if (rsaAlgorithms.includes(name)) {
    var exponent = details[3];
    if (exponent.length % 2)
      exponent = "0" + exponent;
    return { name, modulusLength: details[2], publicExponent: new Uint8Array(Buffer.from(exponent, "hex")), hash: { name: hash } };
  }
  if (name === "ECDSA" || name === "ECDH")
    return { name, namedCurve: curveOfNode[details[2]] };
  return { name };
}

function webKeyPair(name, privateHandleValue, extractable, usages, hash) {
  var split = webUsages[name];
  var publicUsages = usages.filter(u => split[0].includes(u));
  var privateUsages = usages.filter(u => split[1].includes(u));
  var publicHandleValue = native.publicPart(privateHandleValue);
  var algorithm = keyAlgorithmOf(name, privateHandleValue, hash);
  var publicAlgorithm = keyAlgorithmOf(name, publicHandleValue, hash);
  return {
    publicKey: newCryptoKey(new PublicKeyObject(publicHandleValue), publicAlgorithm, true, publicUsages),
    privateKey: newCryptoKey(new PrivateKeyObject(privateHandleValue), algorithm, extractable, privateUsages),
  };
}

// Big-endian bytes of at most 32 bits, as an integer, or null.
function exponentOf(bytes) {
  var value = 0;
  for (var i = 0; i < bytes.length; i++) {
    if (value > 0xffffff && i < bytes.length)
      return null;
    value = value * 256 + bytes[i];
  }
  return value;
}

function webGenerateKey(normalized, extractable, keyUsages) {
  var name = normalized.name;
  var object = normalized.object;
  var handle, hash;
  // Usages are read as KeyUsage values first, then the algorithm's members are normalised, then
  // the usages are checked against the algorithm.
  usageList(name, keyUsages, usageOrder);
  if (rsaAlgorithms.includes(name))
    hash = webHash(object.hash, "algorithm.hash", "RsaHashedKeyGenParams");
  var usages = usageList(name, keyUsages, webUsages[name][0].concat(webUsages[name][1]));
  if (rsaAlgorithms.includes(name)) {
    var modulusLength = object.modulusLength;
    if (modulusLength === @undefined)
      throw missingOption("algorithm.modulusLength", "RsaHashedKeyGenParams");
    if (typeof modulusLength !== "number")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "algorithm.modulusLength", "number", modulusLength);
    var exponentBytes = object.publicExponent;
    if (exponentBytes === @undefined)
      throw missingOption("algorithm.publicExponent", "RsaHashedKeyGenParams");
    if (!(exponentBytes instanceof Uint8Array))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "algorithm.publicExponent", "an instance of Uint8Array", exponentBytes);
    var exponent = exponentOf(exponentBytes);
    if (exponent === null || exponent < 3 || exponent % 2 === 0)
      throw domError("The publicExponent must be equivalent to an unsigned 32-bit value", "OperationError");
    if (modulusLength < 256 || modulusLength > 16384 || modulusLength % 8)
      throw operationFailed();
    try {
      handle = native.generateKeyPair(0, modulusLength, exponent);
    } catch {
      throw operationFailed();
    }
  } else if (name === "ECDSA" || name === "ECDH") {
    var curve = object.namedCurve;
    if (curve === @undefined)
      throw missingOption("algorithm.namedCurve", "EcKeyGenParams");
    if (!webCurves.includes(curve))
      throw domError("Unrecognized namedCurve", "NotSupportedError");
    handle = native.generateKeyPair(2, curve);
  } else {
    handle = native.generateKeyPair(okpGenerationKinds[name], 0);
  }
  var pair = webKeyPair(name, handle, !!extractable, usages, hash);
  if (pair.privateKey[kUsages].length === 0)
    throw domError("Usages cannot be empty when creating a key.", "SyntaxError");
  return pair;
}

// The key type a Web Crypto algorithm takes.
function expectedKeyType(name) {
  if (rsaAlgorithms.includes(name))
    return "rsa";
  if (name === "ECDSA" || name === "ECDH")
    return "ec";
  return name.toLowerCase();
}

function webJwkHandle(name, keyData, extractable, usages, hash, curve) {
  if (keyData === null || typeof keyData !== "object")
    throw domError("Invalid keyData", "DataError");
  var kty = rsaAlgorithms.includes(name) ? "RSA" : name === "ECDSA" || name === "ECDH" ? "EC" : "OKP";
  if (keyData.kty !== kty)
    throw domError("Invalid JWK \"kty\" Parameter", "DataError");
  var isPrivate = keyData.d !== @undefined;
  var allowed = webUsages[name][isPrivate ? 1 : 0];
  if (usages.length > 0 && keyData.use !== @undefined) {
    var use = name === "RSA-OAEP" || name === "ECDH" || name === "X25519" || name === "X448" ? "enc" : "sig";
    if (keyData.use !== use)
      throw domError("Invalid JWK \"use\" Parameter", "DataError");
  }
  // node checks the usages of RSA and EC keys before key_ops, those of the OKP keys after.
  var checkUsages = () => {
    for (var u of usages) {
      if (!allowed.includes(u))
        throw unsupportedUsage(name, true);
    }
  };
  if (kty !== "OKP")
    checkUsages();
  validateKeyOps(keyData.key_ops, usages);
  if (keyData.ext === false && extractable)
    throw domError("JWK \"ext\" Parameter and extractable mismatch", "DataError");
  if (kty === "OKP")
    checkUsages();
  if (kty === "RSA" && keyData.alg !== @undefined) {
    var bits = hash.slice(4);
    var expected = name === "RSASSA-PKCS1-v1_5" ? "RS" + bits : name === "RSA-PSS" ? "PS" + bits : hash === "SHA-1" ? "RSA-OAEP" : "RSA-OAEP-" + bits;
    if (keyData.alg !== expected)
      throw domError("JWK \"alg\" does not match the requested algorithm", "DataError");
  }
  if (kty === "EC" && keyData.crv !== curve)
    throw domError("JWK \"crv\" does not match the requested algorithm", "DataError");
  if (name === "ECDSA" && keyData.alg !== @undefined && keyData.alg !== { "P-256": "ES256", "P-384": "ES384", "P-521": "ES512" }[curve])
    throw domError("JWK \"alg\" does not match the requested algorithm", "DataError");
  if (kty === "OKP") {
    if (keyData.crv !== name)
      throw domError("JWK \"crv\" Parameter and algorithm name mismatch", "DataError");
  }
  var handle;
  try {
    handle = handleFromJwk(keyData, isPrivate ? makePrivate : makePublic);
  } catch {
    throw domError("Invalid keyData", "DataError");
  }
  // A private OKP key carries its public half as well: both must belong together.
  if (kty === "OKP" && isPrivate && b64url(native.keyComponents(handle)[0]) !== String(keyData.x).replace(/=+$/, ""))
    throw domError("Invalid keyData", "DataError");
  return handle;
}

function webImportKey(format, keyData, normalized, extractable, keyUsages) {
  var name = normalized.name;
  var object = normalized.object;
  var all = webUsages[name][0].concat(webUsages[name][1]);
  // The usages are checked before the key data, against what a key of that format can be (a JWK
  // may be either; an OKP JWK's usages are checked after its key_ops, as node does).
  var upfront = format === "raw" || format === "spki" ? webUsages[name][0] : format === "pkcs8" ? webUsages[name][1]
    : format === "jwk" && expectedKeyType(name) !== "rsa" && expectedKeyType(name) !== "ec" ? usageOrder : all;
  var usages = usageList(name, keyUsages, upfront, true);
  extractable = !!extractable;
  var hash, curve;
  if (rsaAlgorithms.includes(name))
    hash = webHash(object.hash, "algorithm.hash", "RsaHashedImportParams");
  if (name === "ECDSA" || name === "ECDH") {
    curve = object.namedCurve;
    if (!webCurves.includes(curve))
      throw domError("Unrecognized namedCurve", "NotSupportedError");
  }
  var handle;
  var isPrivate;
  if (format === "spki" || format === "pkcs8") {
    isPrivate = format === "pkcs8";
    var bytes = webBytes(keyData, "keyData");
    var result;
    try {
      result = isPrivate ? native.parsePrivateKey(bytes, false, 1) : native.parsePublicKey(bytes, false, 2);
    } catch {
      result = 2;
    }
    if (typeof result === "number")
      throw domError("Invalid keyData", "DataError");
    handle = result;
  } else if (format === "jwk") {
    handle = webJwkHandle(name, keyData, extractable, usages, hash, curve);
    isPrivate = detailsOf(handle)[1];
  } else if (format === "raw") {
    if (rsaAlgorithms.includes(name))
      throw domError(`Unable to import ${name} key with format raw`, "NotSupportedError");
    isPrivate = false;
    var raw = webBytes(keyData, "keyData");
    handle = name === "ECDSA" || name === "ECDH" ? native.ecFromPoint(curve, raw) : native.rawKey(name.toLowerCase(), raw, false);
    if (handle === null)
      throw domError("Invalid keyData", "DataError");
  } else {
    throw domError(`Unable to import ${name} key with format ${format}`, "NotSupportedError");
  }
  var details = detailsOf(handle);
  if (details[0] !== expectedKeyType(name))
    throw domError("Invalid key type", "DataError");
  if (curve !== @undefined && curveOfNode[details[2]] !== curve)
    throw domError("Named curve mismatch", "DataError");
  var allowed = webUsages[name][isPrivate ? 1 : 0];
  for (var u of usages) {
    if (!allowed.includes(u))
      throw unsupportedUsage(name, true);
  }
  if (isPrivate && usages.length === 0)
    throw domError("Usages cannot be empty when importing a private key.", "SyntaxError");
  var keyObject = isPrivate ? new PrivateKeyObject(handle) : new PublicKeyObject(handle);
  return newCryptoKey(keyObject, keyAlgorithmOf(name, handle, hash), extractable, usages);
}

function webExportKey(format, key) {
  var keyObject = key[kKeyObject];
  var handle = keyObject[kKeyMaterial];
  var algorithm = key[kAlgorithm];
  var name = algorithm.name;
  var isPrivate = keyObject.type === "private";
  // node's texts, whose spki refusal calls the format raw.
  var refused = (shown) => domError(`Unable to export a ${shown} ${name} ${keyObject.type} key`, "InvalidAccessError");
  if (format === "spki") {
    if (isPrivate)
      throw refused("raw");
    return toArrayBuffer(native.exportPublicKey(handle, false, 2));
  }
  if (format === "pkcs8") {
    if (!isPrivate)
      throw refused("pkcs8");
    return toArrayBuffer(native.exportPrivateKey(handle, false, 1));
  }
  if (format === "jwk") {
    // node's member order: the usages and extractability first, then the key, then "alg" (which
    // the OKP algorithms leave out).
    var jwk = { key_ops: Array.from(key[kUsages]), ext: true };
    ObjectAssign(jwk, exportJwk(handle, detailsOf(handle)[0], isPrivate));
    if (rsaAlgorithms.includes(name)) {
      var bits = algorithm.hash.name.slice(4);
      jwk.alg = name === "RSASSA-PKCS1-v1_5" ? "RS" + bits : name === "RSA-PSS" ? "PS" + bits : algorithm.hash.name === "SHA-1" ? "RSA-OAEP" : "RSA-OAEP-" + bits;
    }
    return jwk;
  }
  if (format === "raw") {
    if (isPrivate || rsaAlgorithms.includes(name))
      throw refused("raw");
    if (name === "ECDSA" || name === "ECDH")
      return toArrayBuffer(native.ecPoint(handle, false));
    return toArrayBuffer(native.keyComponents(handle)[0]);
  }
  throw domError(`Unable to export ${name} key with format ${format}`, "NotSupportedError");
}

// A key argument fit for `usage` with algorithm `name`, in node's words for each operation.
function requireWebKey(key, name, usage) {
  var derives = usage === "deriveBits" || usage === "deriveKey";
  if (!isCryptoKey(key))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, derives ? "baseKey" : "key", "an instance of CryptoKey", key);
  var fits = key[kAlgorithm].name === name;
  if (derives) {
    if (!fits)
      throw domError("Key algorithm mismatch", "InvalidAccessError");
    if (!key[kUsages].includes(usage))
      throw domError(`baseKey does not have ${usage} usage`, "InvalidAccessError");
    return;
  }
  if (!fits || !key[kUsages].includes(usage)) {
    var text = usage === "sign" || usage === "verify" ? `Unable to use this key to ${usage}` : "The requested operation is not valid for the provided key";
    throw domError(text, "InvalidAccessError");
  }
}

// sign and verify of the asymmetric algorithms: [digest, padding, salt length, P1363, Ed448 context].
function signatureParameters(normalized, key) {
  var name = normalized.name;
  var object = normalized.object;
  if (name === "RSASSA-PKCS1-v1_5")
    return [webNodeDigest[key[kAlgorithm].hash.name], 1, @undefined, false];
  if (name === "RSA-PSS") {
    var saltLength = object.saltLength;
    if (saltLength === @undefined)
      throw missingOption("algorithm.saltLength", "RsaPssParams");
    if (typeof saltLength !== "number")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "algorithm.saltLength", "number", saltLength);
    return [webNodeDigest[key[kAlgorithm].hash.name], 6, saltLength, false];
  }
  if (name === "ECDSA")
    return [webNodeDigest[webHash(object.hash, "algorithm.hash", "EcdsaParams")], @undefined, @undefined, true];
  if (name === "Ed448" && object.context !== @undefined) {
    var context = webBytes(object.context, "algorithm.context");
    if (context.byteLength > 255)
      throw domError("algorithm.context must be at most 255 bytes", "OperationError");
    return [@undefined, @undefined, @undefined, false, context];
  }
  return [@undefined, @undefined, @undefined, false];
}

// The algorithm's own members are read before the key is looked at, as Web IDL converts them first.
function checkSignatureMembers(normalized) {
  var object = normalized.object;
  if (normalized.name === "RSA-PSS" && object.saltLength === @undefined)
    throw missingOption("algorithm.saltLength", "RsaPssParams");
  if (normalized.name === "ECDSA")
    webHash(object.hash, "algorithm.hash", "EcdsaParams");
}

function webSign(normalized, key, data) {
  checkSignatureMembers(normalized);
  var bytes = webBytes(data);
  requireWebKey(key, normalized.name, "sign");
  var p = signatureParameters(normalized, key);
  try {
    return toArrayBuffer(native.sign(key[kKeyObject][kKeyMaterial], p[0], bytes, p[1], p[2], p[3], @undefined, p[4]));
  } catch {
    throw operationFailed();
  }
}

function webVerify(normalized, key, signature, data) {
  checkSignatureMembers(normalized);
  var expected = webBytes(signature, "signature");
  var bytes = webBytes(data);
  requireWebKey(key, normalized.name, "verify");
  var p = signatureParameters(normalized, key);
  try {
    return native.verify(key[kKeyObject][kKeyMaterial], p[0], bytes, p[1], p[2], p[3], expected, @undefined, p[4]);
  } catch {
    return false;
  }
}

function webRsaCipher(normalized, key, data, encrypt, usage) {
  var bytes = webBytes(data);
  requireWebKey(key, "RSA-OAEP", usage);
  var label = normalized.object.label === @undefined ? @undefined : webBytes(normalized.object.label, "algorithm.label");
  try {
    return toArrayBuffer(native.rsaCipher(key[kKeyObject][kKeyMaterial], encrypt ? 0 : 1, bytes, RSA_PKCS1_OAEP_PADDING, webNodeDigest[key[kAlgorithm].hash.name], label));
  } catch {
    throw operationFailed();
  }
}

function webDeriveBits(normalized, baseKey, length) {
  var name = normalized.name;
  var peer = normalized.object.public;
  if (peer === @undefined)
    throw missingOption("algorithm.public", "EcdhKeyDeriveParams");
  requireWebKey(baseKey, name, "deriveBits");
  if (!isCryptoKey(peer))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "algorithm.public", "an instance of CryptoKey", peer);
  if (baseKey[kKeyObject].type !== "private")
    throw domError("baseKey must be a private key", "InvalidAccessError");
  if (peer[kKeyObject].type !== "public")
    throw domError("algorithm.public must be a public key", "InvalidAccessError");
  if (peer[kAlgorithm].name !== "ECDH" && peer[kAlgorithm].name !== "X25519" && peer[kAlgorithm].name !== "X448")
    throw domError("Keys must be ECDH, X25519, or X448 keys", "InvalidAccessError");
  if (peer[kAlgorithm].name !== name)
    throw domError("The public and private keys must be of the same type", "InvalidAccessError");
  if (name === "ECDH" && peer[kAlgorithm].namedCurve !== baseKey[kAlgorithm].namedCurve)
    throw domError("Named curve mismatch", "InvalidAccessError");
  var secret;
  try {
    secret = native.deriveSecret(baseKey[kKeyObject][kKeyMaterial], peer[kKeyObject][kKeyMaterial]);
  } catch {
    throw operationFailed();
  }
  if (length === null || length === @undefined)
    return toArrayBuffer(secret);
  length = Number(length);
  // node 20's text for a length beyond the secret.
  if (length > secret.byteLength * 8)
    throw domError("derived bit length is too small", "OperationError");
  var size = Math.ceil(length / 8);
  var out = new Uint8Array(secret.subarray(0, size));
  if (length % 8)
    out[size - 1] &= (0xff << (8 - (length % 8))) & 0xff;
  return toArrayBuffer(out);
}

var webcrypto = {
  asymmetricNames,
  generateKey: webGenerateKey,
  importKey: webImportKey,
  exportKey: webExportKey,
  sign: webSign,
  verify: webVerify,
  rsaCipher: webRsaCipher,
  deriveBits: webDeriveBits,
  validateKeyOps,
};

// ---- X509Certificate ----

var kCertificate = Symbol("kCertificate");
var kCache = Symbol("kCache");

function isX509Certificate(value) {
  return value !== null && typeof value === "object" && kCertificate in value;
}

// The flags of checkHost's and checkEmail's options: all five are read before any is checked.
function certificateFlags(options) {
  if (options === @undefined)
    return 0;
  if (options === null || (typeof options !== "object" && typeof options !== "function"))
    throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "options must be an object");
  var subject = options.subject;
  var wildcards = options.wildcards;
  var partialWildcards = options.partialWildcards;
  var multiLabelWildcards = options.multiLabelWildcards;
  var singleLabelSubdomains = options.singleLabelSubdomains;
  var flags = 0;
  if (subject !== @undefined) {
    if (typeof subject !== "string")
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "subject must be a string");
    if (subject === "never")
      flags |= 0x20;
    else if (subject === "always")
      flags |= 0x1;
    else if (subject !== "always" && subject !== "default")
      throw typeErrorWithCode("ERR_INVALID_ARG_VALUE", "subject must be 'always' or 'never'");
  }
  if (wildcards !== @undefined) {
    if (typeof wildcards !== "boolean")
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "wildcards must be a boolean");
    if (!wildcards)
      flags |= 0x2;
  }
  for (var [value, name] of [[partialWildcards, "partialWildcards"], [multiLabelWildcards, "multiLabelWildcards"], [singleLabelSubdomains, "singleLabelSubdomains"]]) {
    if (value !== @undefined && typeof value !== "boolean")
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", `${name} must be a boolean`);
  }
  if (subject === @undefined && wildcards === @undefined && partialWildcards === @undefined && multiLabelWildcards === @undefined && singleLabelSubdomains === @undefined)
    throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "options must have at least one property");
  return flags;
}

// The library's answer to a check: the caller's own string on a match.
function checkAnswer(answer, text, invalid) {
  if (answer === 1)
    return text;
  if (answer === 0)
    return @undefined;
  if (answer === -2)
    throw typeErrorWithCode("ERR_INVALID_ARG_VALUE", invalid);
  throw @makeErrorWithCode(ERR_CRYPTO_OPERATION_FAILED, "Crypto operation failed");
}

function cachedText(certificate, which) {
  var cache = certificate[kCache];
  if (!(which in cache))
    cache[which] = native.certificateText(certificate[kCertificate], which);
  return cache[which];
}

// "C=US\nCN=name" as { C: "US", CN: "name" }; a repeated key collects its values in an array.
// The legacy object holds the raw values: the text's escapes are undone, and both separators
// (a new line between names, " + " inside a multi-valued one) end a value.
function nameObject(text) {
  var names = { __proto__: null };
  if (text === @undefined)
    return names;
  var length = text.length;
  var i = 0;
  while (i < length) {
    var equals = text.indexOf("=", i);
    var end = text.indexOf("\n", i);
    if (equals < 0 || (end >= 0 && end < equals)) {
      if (end < 0)
        break;
      i = end + 1;
      continue;
    }
    var key = text.slice(i, equals);
    var value = "";
    i = equals + 1;
    while (i < length) {
      var c = text[i];
      if (c === "\\" && i + 1 < length) {
        var hex = text.slice(i + 1, i + 3);
        if (hex.length === 2 && isHexDigit(hex.charCodeAt(0)) && isHexDigit(hex.charCodeAt(1))) {
          value += String.fromCharCode(parseInt(hex, 16));
          i += 3;
        } else {
          value += text[i + 1];
          i += 2;
        }
        continue;
      }
      if (c === "\n") {
        i++;
        break;
      }
      if (c === " " && text.startsWith(" + ", i)) {
        i += 3;
        break;
      }
      value += c;
      i++;
    }
    if (!(key in names))
      names[key] = value;
    else if (Array.isArray(names[key]))
      names[key].push(value);
    else
      names[key] = [names[key], value];
  }
  return names;
}

function isHexDigit(code) {
  return (code >= 0x30 && code <= 0x39) || ((code | 0x20) >= 0x61 && (code | 0x20) <= 0x66);
}

// A plain stand-in of the same name that the inspector lays out itself.
var X509CertificateView = @functionFromText("return function X509Certificate() {};")();
var ObjectAssign = Object.assign;

function typeErrorWithCode(code, message) {
  var error = new TypeError(message);
  error.code = code;
  return error;
}

// Every member first checks that `this` is a certificate (an object that only inherits the
// prototype is not).
function checkReceiver(value, name, message) {
  if (!isX509Certificate(value))
    throw typeErrorWithCode("ERR_INVALID_THIS", message ?? `Can only call X509Certificate.${name} on instances of X509Certificate`);
}

// A validity time ("Jan  1 00:00:00 2025 GMT") as a new Date, or undefined without one.
function certificateDate(text) {
  if (text === @undefined || text === "")
    return @undefined;
  return new Date(Date.parse(text));
}

class X509CertificateBody {
  constructor(data) {
    var bytes;
    if (typeof data === "string")
      bytes = Buffer.from(data);
    else if (isView(data) || isAnyArrayBuffer(data))
      bytes = data;
    else
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "X509Certificate constructor argument must be a Buffer, TypedArray, or string");
    var handle;
    try {
      handle = native.certificateParse(bytes);
    } catch (error) {
      // The library's text, as the state error node's certificate class gives.
      throw @makeErrorWithCode(ERR_CRYPTO_INVALID_STATE, String(error?.message ?? error));
    }
    ObjectDefineProperty(this, kCertificate, { __proto__: null, value: handle });
    ObjectDefineProperty(this, kCache, { __proto__: null, value: { __proto__: null } });
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth) {
    if (depth < 0)
      return this;
    var shown = new X509CertificateView();
    ObjectAssign(shown, {
      subject: this.subject,
      subjectAltName: this.subjectAltName,
      issuer: this.issuer,
      infoAccess: this.infoAccess,
      validFrom: this.validFrom,
      validTo: this.validTo,
      fingerprint: this.fingerprint,
      fingerprint256: this.fingerprint256,
      fingerprint512: this.fingerprint512,
      keyUsage: this.keyUsage,
      serialNumber: this.serialNumber,
    });
    return shown;
  }

  get subject() {
    checkReceiver(this, "subject");
    return cachedText(this, 0);
  }

  get issuer() {
    checkReceiver(this, "issuer");
    return cachedText(this, 1);
  }

  get subjectAltName() {
    checkReceiver(this, "subjectAltName");
    return cachedText(this, 2);
  }

  get infoAccess() {
    checkReceiver(this, "infoAccess");
    var text = cachedText(this, 3);
    return text === "" ? @undefined : text;
  }

  get validFrom() {
    checkReceiver(this, "validFrom");
    return cachedText(this, 4);
  }

  get validTo() {
    checkReceiver(this, "validTo");
    return cachedText(this, 5);
  }

  get validFromDate() {
    checkReceiver(this, "validFromDate");
    return certificateDate(this.validFrom);
  }

  get validToDate() {
    checkReceiver(this, "validToDate");
    return certificateDate(this.validTo);
  }

  get serialNumber() {
    checkReceiver(this, "serialNumber");
    return cachedText(this, 6)?.toUpperCase();
  }

  get issuerCertificate() {
    checkReceiver(this, "issuerCertificate");
    return @undefined;
  }

  get fingerprint() {
    checkReceiver(this, "fingerprint");
    return native.certificateFingerprint(this[kCertificate], "sha1");
  }

  get fingerprint256() {
    checkReceiver(this, "fingerprint256");
    return native.certificateFingerprint(this[kCertificate], "sha256");
  }

  get fingerprint512() {
    checkReceiver(this, "fingerprint512");
    return native.certificateFingerprint(this[kCertificate], "sha512");
  }

  get keyUsage() {
    checkReceiver(this, "keyUsage");
    return native.certificateKeyUsage(this[kCertificate]);
  }

  get raw() {
    checkReceiver(this, "raw");
    return native.certificateRaw(this[kCertificate]);
  }

  get publicKey() {
    checkReceiver(this, "publicKey");
    return new PublicKeyObject(native.certificatePublicKey(this[kCertificate]));
  }

  get ca() {
    checkReceiver(this, "ca");
    return native.certificateIsCA(this[kCertificate]);
  }

  toString() {
    checkReceiver(this, "toString");
    return cachedText(this, 7);
  }

  toJSON() {
    checkReceiver(this, @undefined, "toJSON called on incompatible receiver");
    return this.toString();
  }

  // The certificate as TLS sockets' getPeerCertificate() describes it.
  toLegacyObject() {
    checkReceiver(this, "toLegacyObject");
    var legacy = { subject: nameObject(this.subject), issuer: nameObject(this.issuer) };
    if (this.subjectAltName !== @undefined)
      legacy.subjectaltname = this.subjectAltName;
    var access = this.infoAccess;
    if (access !== @undefined) {
      legacy.infoAccess = { __proto__: null };
      for (var line of access.split("\n")) {
        var colon = line.indexOf(":");
        if (colon < 0)
          continue;
        var key = line.slice(0, colon);
        var value = line.slice(colon + 1);
        // A quoted value is the escaped form of one holding a newline or quote: give back the raw text.
        if (value.charCodeAt(0) === 0x22)
          value = JSON.parse(value);
        (legacy.infoAccess[key] ??= []).push(value);
      }
    }
    legacy.ca = this.ca;
    var handle = native.certificatePublicKey(this[kCertificate]);
    var details = detailsOf(handle);
    if (details[0] === "rsa" || details[0] === "rsa-pss") {
      var parts = native.keyComponents(handle);
      legacy.modulus = parts[0].toString("hex").toUpperCase();
      legacy.bits = details[2];
      legacy.exponent = "0x" + details[3].replace(/^0+(?=.)/, "");
      legacy.pubkey = native.exportPublicKey(handle, false, 2);
    } else if (details[0] === "ec") {
      legacy.bits = details[4];
      legacy.pubkey = native.ecPoint(handle, false);
      legacy.asn1Curve = details[2];
      if (curveOfNode[details[2]] !== @undefined)
        legacy.nistCurve = curveOfNode[details[2]];
    }
    legacy.valid_from = this.validFrom;
    legacy.valid_to = this.validTo;
    legacy.fingerprint = this.fingerprint;
    legacy.fingerprint256 = this.fingerprint256;
    legacy.fingerprint512 = this.fingerprint512;
    var usage = this.keyUsage;
    if (usage !== @undefined)
      legacy.ext_key_usage = usage;
    legacy.serialNumber = this.serialNumber;
    legacy.raw = this.raw;
    return legacy;
  }

  checkHost(name, options) {
    checkReceiver(this, "checkHost");
    if (name !== @undefined && typeof name !== "string")
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "host must be a string");
    var flags = certificateFlags(options);
    name = String(name);
    if (name.includes("\0"))
      throw typeErrorWithCode("ERR_INVALID_ARG_VALUE", "Invalid name");
    return checkAnswer(native.certificateCheck(this[kCertificate], 0, name, flags), name, "Invalid name");
  }

  checkEmail(email, options) {
    checkReceiver(this, "checkEmail");
    if (email !== @undefined && typeof email !== "string")
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "email must be a string");
    email = String(email);
    var flags = certificateFlags(options);
    if (email.includes("\0"))
      throw typeErrorWithCode("ERR_INVALID_ARG_VALUE", "Invalid email");
    return checkAnswer(native.certificateCheck(this[kCertificate], 1, email, flags), email, "Invalid email");
  }

  checkIP(ip) {
    checkReceiver(this, "checkIP");
    if (ip !== @undefined && typeof ip !== "string")
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "ip must be a string");
    ip = String(ip);
    if (ip.includes("\0"))
      throw typeErrorWithCode("ERR_INVALID_ARG_VALUE", "Invalid IP address");
    return checkAnswer(native.certificateCheck(this[kCertificate], 2, ip, 0), ip, "Invalid IP address");
  }

  checkIssued(otherCert) {
    checkReceiver(this, @undefined, "checkIssued called on incompatible receiver");
    if (!isX509Certificate(otherCert))
      throw typeErrorWithCode("ERR_INVALID_ARG_TYPE", "issuer must be a JSX509Certificate");
    return native.certificateRelation(this[kCertificate], 0, otherCert[kCertificate]);
  }

  checkPrivateKey(pkey) {
    checkReceiver(this, @undefined, "checkPrivateKey called on incompatible receiver");
    if (!(pkey instanceof KeyObject))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "pkey", "KeyObject", pkey);
    if (pkey.type !== "private")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "pkey", pkey);
    return native.certificateRelation(this[kCertificate], 1, pkey[kKeyMaterial]);
  }

  verify(pkey) {
    checkReceiver(this, "verify");
    if (!(pkey instanceof KeyObject))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "pkey", "KeyObject", pkey);
    if (pkey.type !== "public")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "pkey", pkey);
    return native.certificateRelation(this[kCertificate], 2, pkey[kKeyMaterial]);
  }
}

// The constructor refuses a call without `new` and an empty argument list with node's errors;
// subclasses construct through it.
var X509Certificate = @functionFromText("Body", "illegal", "missing", "construct",
  "return function X509Certificate(data) { if (!new.target) throw illegal(); if (arguments.length === 0) throw missing(); return construct(Body, [data], new.target); };")(
  X509CertificateBody,
  () => typeErrorWithCode("ERR_ILLEGAL_CONSTRUCTOR", "X509Certificate constructor cannot be invoked without 'new'"),
  () => typeErrorWithCode("ERR_MISSING_ARGS", "X509Certificate constructor requires at least one argument"),
  Reflect.construct);
X509Certificate.prototype = X509CertificateBody.prototype;
ObjectDefineProperty(X509CertificateBody.prototype, "constructor", { __proto__: null, value: X509Certificate, writable: true, configurable: true });
ObjectDefineProperty(X509Certificate, "prototype", { __proto__: null, writable: false });

// ---- signed public keys and challenges (SPKAC) ----

function spkacArgument(spkac, encoding) {
  spkac = getArrayBufferOrView(spkac, "spkac", encoding);
  if (spkac.byteLength > 2 ** 31 - 1)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "spkac", "<= 2**31-1", spkac.byteLength);
  return spkac;
}

function verifySpkac(spkac, encoding) {
  return native.spkac(0, spkacArgument(spkac, encoding));
}

function exportPublicKey(spkac, encoding) {
  return native.spkac(1, spkacArgument(spkac, encoding)) ?? "";
}

function exportChallenge(spkac, encoding) {
  return native.spkac(2, spkacArgument(spkac, encoding)) ?? "";
}

var Certificate = @functionFromText("return function Certificate() { if (!new.target) return new Certificate(); };")();
for (var [spkacName, spkacFunction] of [["verifySpkac", verifySpkac], ["exportPublicKey", exportPublicKey], ["exportChallenge", exportChallenge]]) {
  Certificate[spkacName] = spkacFunction;
  Certificate.prototype[spkacName] = spkacFunction;
}

// ---- structured clone ----
// Key objects, CryptoKeys and certificates travel to other threads (and through structuredClone)
// as a description: the key's DER (or a secret's bytes), a CryptoKey's algorithm and usages beside
// its key object, a certificate's DER. The clone reader gives it to reviveCloned in the receiving
// global. An object that only inherits a prototype is cloned as a plain object.
var ObjectHasOwn = Object.hasOwn;

// From the material itself, so that a script's changes to the classes do not change what travels.
function describeKeyObject(key) {
  var material = key[kKeyMaterial];
  if (!native.isKeyHandle(material))
    return ["secret", new Uint8Array(material)];
  if (!detailsOf(material)[1])
    return ["public", native.exportPublicKey(material, false, encodingNumbers.spki)];
  return ["private", exportPrivate(material, { format: "der", type: "pkcs8" })];
}

KeyObject.prototype.@kivStructuredClone = function () {
  if (!ObjectHasOwn(this, kKeyMaterial))
    return @undefined;
  return ["KeyObject", describeKeyObject(this)];
};

CryptoKey.prototype.@kivStructuredClone = function () {
  if (!ObjectHasOwn(this, kKeyObject))
    return @undefined;
  return ["CryptoKey", describeKeyObject(this[kKeyObject]), this[kAlgorithm], this[kExtractable], Array.from(this[kUsages])];
};

X509Certificate.prototype.@kivStructuredClone = function () {
  if (!ObjectHasOwn(this, kCertificate))
    return @undefined;
  return ["X509Certificate", this.raw];
};

function reviveKeyObject(description) {
  var type = description[0];
  var bytes = Buffer.from(description[1]);
  if (type === "secret")
    return new SecretKeyObject(bytes);
  if (type === "public")
    return createPublicKey({ key: bytes, format: "der", type: "spki" });
  return createPrivateKey({ key: bytes, format: "der", type: "pkcs8" });
}

function reviveCloned(description) {
  switch (description[0]) {
    case "KeyObject":
      return reviveKeyObject(description[1]);
    case "CryptoKey":
      return newCryptoKey(reviveKeyObject(description[1]), description[2], description[3], description[4]);
    case "X509Certificate":
      return new X509Certificate(description[1]);
  }
  throw new TypeError("Unknown cloned object");
}

export default {
  reviveCloned,
  kKeyMaterial,
  kKeyObject,
  kAlgorithm,
  kExtractable,
  kUsages,
  CryptoKey,
  isCryptoKey,
  newCryptoKey,
  KeyObject,
  SecretKeyObject,
  PublicKeyObject,
  PrivateKeyObject,
  detailsOf,
  exportJwk,
  createPublicKey,
  createPrivateKey,
  createSecretKey,
  generateKeyPair,
  generateKeyPairSync,
  generateKey,
  generateKeySync,
  Sign,
  Verify,
  createSign,
  createVerify,
  sign: signOneShot,
  verify: verifyOneShot,
  publicEncrypt,
  privateDecrypt,
  privateEncrypt,
  publicDecrypt,
  diffieHellman,
  native,
  webcrypto,
  requireWebKey,
  X509Certificate,
  isX509Certificate,
  Certificate,
}
