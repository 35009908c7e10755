// node:crypto: hashes and HMACs as lazy Transform streams over the digest binding (@lazy(crypto_digest_binding)),
// random values and key derivation over the random binding (@lazy(crypto_random_binding)), and the Web Crypto object
// shared with the global `crypto`. Key objects, signatures and certificates: internal:crypto/x509.
var digest = @lazy(crypto_digest_binding);
var random = @lazy(crypto_random_binding);
var validators = require("internal:validators");
var validateString = validators.validateString;
var validateFunction = validators.validateFunction;
var validateObject = validators.validateObject;
var validateInteger = validators.validateInteger;
var validateUint32 = validators.validateUint32;
var validateNumber = validators.validateNumber;
var ReflectApply = Reflect.apply;
var hasOwn = Object.prototype.hasOwnProperty;
var ObjectDefineProperty = Object.defineProperty;
var isView = ArrayBuffer.isView;
var kHandle = Symbol("kHandle");
var kFinalized = Symbol("kFinalized");

function isAnyArrayBuffer(value) {
  return value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer);
}

// ---- Web Crypto and key objects ----

var DOMExceptionClass = DOMException;
var PromiseResolve = Promise.resolve.bind(Promise);
var PromiseReject = Promise.reject.bind(Promise);
var keys = require("internal:crypto/x509");
var kKeyMaterial = keys.kKeyMaterial;
var kKeyObject = keys.kKeyObject;
var kAlgorithm = keys.kAlgorithm;
var kExtractable = keys.kExtractable;
var kUsages = keys.kUsages;
var kConstructing = Symbol("kConstructing");
var KeyObject = keys.KeyObject;
var SecretKeyObject = keys.SecretKeyObject;
var CryptoKey = keys.CryptoKey;
var isCryptoKey = keys.isCryptoKey;
var newCryptoKey = keys.newCryptoKey;
var asymmetric = keys.webcrypto;

function domError(message, name) {
  return new DOMExceptionClass(message, name);
}

function illegalConstructor() {
  var error = new TypeError("Illegal constructor");
  error.code = "ERR_ILLEGAL_CONSTRUCTOR";
  return error;
}

// ---- algorithms ----

var digestNames = { "sha-1": "SHA-1", "sha-256": "SHA-256", "sha-384": "SHA-384", "sha-512": "SHA-512" };
var nodeDigest = { "SHA-1": "sha1", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512" };
var digestBlockBits = { "SHA-1": 512, "SHA-256": 512, "SHA-384": 1024, "SHA-512": 1024 };
var digestBits = { "SHA-1": 160, "SHA-256": 256, "SHA-384": 384, "SHA-512": 512 };
var knownAlgorithms = {
  hmac: "HMAC", pbkdf2: "PBKDF2", hkdf: "HKDF", "aes-cbc": "AES-CBC", "aes-ctr": "AES-CTR", "aes-gcm": "AES-GCM", "aes-kw": "AES-KW",
  "aes-cfb-8": "AES-CFB-8",
};
// The binding's mode numbers and the JWK "alg" suffixes of the AES algorithms.
var aesModes = { "AES-CBC": 0, "AES-CTR": 1, "AES-GCM": 2, "AES-KW": 3, "AES-CFB-8": 4 };
var aesJwkSuffix = { "AES-CBC": "CBC", "AES-CTR": "CTR", "AES-GCM": "GCM", "AES-KW": "KW", "AES-CFB-8": "CFB8" };
var gcmTagLengths = [32, 64, 96, 104, 112, 120, 128];
var usagesOf = {
  HMAC: ["sign", "verify"],
  PBKDF2: ["deriveBits", "deriveKey"],
  HKDF: ["deriveBits", "deriveKey"],
  "AES-CBC": ["encrypt", "decrypt", "wrapKey", "unwrapKey"],
  "AES-CTR": ["encrypt", "decrypt", "wrapKey", "unwrapKey"],
  "AES-GCM": ["encrypt", "decrypt", "wrapKey", "unwrapKey"],
  "AES-KW": ["wrapKey", "unwrapKey"],
  "AES-CFB-8": ["encrypt", "decrypt", "wrapKey", "unwrapKey"],
};
var usageOrder = ["encrypt", "decrypt", "sign", "verify", "deriveKey", "deriveBits", "wrapKey", "unwrapKey"];

function algorithmObject(algorithm) {
  if (typeof algorithm === "string")
    return { name: algorithm };
  // An algorithm is an object or a name: any other value is taken as a name (1 is "1"), as Web IDL
  // converts it, so it fails as an unknown algorithm.
  if (algorithm === null || (typeof algorithm !== "object" && typeof algorithm !== "function"))
    return { name: `${algorithm}` };
  if (algorithm.name === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "algorithm.name", "string", @undefined);
  return algorithm;
}

function normalizeDigest(algorithm) {
  var object = algorithmObject(algorithm);
  var name = digestNames[String(object.name).toLowerCase()];
  if (name === @undefined)
    throw domError("Unrecognized algorithm name", "NotSupportedError");
  return name;
}

function normalizeKeyAlgorithm(algorithm) {
  var object = algorithmObject(algorithm);
  var lower = String(object.name).toLowerCase();
  var name = knownAlgorithms[lower] ?? asymmetric.asymmetricNames[lower];
  if (name === @undefined)
    throw domError("Unrecognized algorithm name", "NotSupportedError");
  return { object, name };
}

// A member of an algorithm dictionary names the dictionary, as Web IDL's conversion of it does.
function bufferSource(data, name, dictionary) {
  if (isView(data))
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice();
  if (isAnyArrayBuffer(data))
    return new Uint8Array(data).slice();
  if (dictionary !== @undefined)
    throw subtleError(TypeError, "ERR_INVALID_ARG_TYPE", `Failed to normalize algorithm: '${name.slice("algorithm.".length)}' of '${dictionary}' (passed algorithm) is not instance of ArrayBuffer, Buffer, TypedArray, or DataView.`);
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name || "data", ["ArrayBuffer", "Buffer", "TypedArray", "DataView"], data);
}

// What node says when the library refuses a Web Crypto operation.
function operationFailed() {
  return domError("The operation failed for an operation-specific reason", "OperationError");
}

function toArrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function checkUsages(name, usages, allowed) {
  if (!Array.isArray(usages) && (usages === null || typeof usages !== "object" || typeof usages[Symbol.iterator] !== "function"))
    throw new TypeError("usages must be a sequence");
  var list = [];
  for (var usage of usages) {
    usage = String(usage);
    if (!usageOrder.includes(usage))
      throw new TypeError(`'${usage}' is not a valid enum value of type KeyUsage`);
    if (!allowed.includes(usage))
      throw domError(`Unsupported key usage for ${name === "HMAC" ? "an HMAC" : aesModes[name] !== @undefined ? "an AES" : "a " + name} key`, "SyntaxError");
    if (!list.includes(usage))
      list.push(usage);
  }
  return list;
}

// An algorithm dictionary lacking a required member fails as Web IDL's conversion of it does.
function requireMember(object, member, dictionary) {
  if (object[member] === @undefined)
    throw subtleError(TypeError, "ERR_MISSING_OPTION", `Failed to normalize algorithm: passed algorithm can not be converted to '${dictionary}' because '${member}' is required in '${dictionary}'.`);
  return object[member];
}

function hmacHash(object, dictionary) {
  return normalizeDigest(requireMember(object, "hash", dictionary));
}

// node shows a generated key's length before its hash, an imported or derived key's after it.
function hmacKey(material, hash, length, extractable, usages, generated) {
  var keyObject = new SecretKeyObject(Buffer.from(material));
  var algorithm = generated ? { name: "HMAC", length, hash: { name: hash } } : { name: "HMAC", hash: { name: hash }, length };
  return newCryptoKey(keyObject, algorithm, extractable, usages);
}

function base64urlBytes(text, name) {
  if (typeof text !== "string")
    throw domError(`Invalid keyData: "${name}" must be a string`, "DataError");
  return Buffer.from(text, "base64url");
}

function importKeySync(format, keyData, algorithm, extractable, keyUsages) {
  var normalized = normalizeKeyAlgorithm(algorithm);
  var name = normalized.name;
  if (usagesOf[name] === @undefined)
    return asymmetric.importKey(format, keyData, normalized, extractable, keyUsages);
  var usages = checkUsages(name, keyUsages, usagesOf[name]);
  extractable = !!extractable;
  if (usages.length === 0)
    throw domError("Usages cannot be empty when importing a secret key.", "SyntaxError");
  if (name === "HMAC") {
    var hash = hmacHash(normalized.object, "HmacImportParams");
    var material;
    if (format === "raw") {
      material = bufferSource(keyData, "keyData");
    } else if (format === "jwk") {
      checkJwkOct(keyData, extractable, "sig", usages);
      var expected = "HS" + hash.slice(4);
      if (hash === "SHA-1")
        expected = "HS1";
      if (keyData.alg !== @undefined && keyData.alg !== expected)
        throw domError("JWK \"alg\" does not match the requested algorithm", "DataError");
      material = base64urlBytes(keyData.k, "k");
    } else {
      throw domError(`Unable to import HMAC key with format ${format}`, "NotSupportedError");
    }
    if (material.byteLength === 0)
      throw domError("Zero-length key is not supported", "DataError");
    var length = material.byteLength * 8;
    if (normalized.object.length !== @undefined) {
      var requested = Number(normalized.object.length);
      if (requested === 0)
        throw domError("Zero-length key is not supported", "DataError");
      if (requested > length || requested <= length - 8)
        throw domError("Invalid key length", "DataError");
      length = requested;
    }
    return hmacKey(material, hash, length, extractable, usages);
  }
  if (aesModes[name] !== @undefined)
    return importAesKey(format, keyData, name, extractable, usages);
  // PBKDF2 and HKDF: raw secrets that cannot be exported.
  if (format !== "raw")
    throw domError(`Unable to import ${name} key with format ${format}`, "NotSupportedError");
  if (extractable)
    throw domError(`${name} keys are not extractable`, "SyntaxError");
  var secret = bufferSource(keyData, "keyData");
  return newCryptoKey(new SecretKeyObject(Buffer.from(secret)), { name }, false, usages);
}

function checkJwkOct(keyData, extractable, use, usages) {
  if (keyData === null || typeof keyData !== "object")
    throw domError("Invalid keyData", "DataError");
  if (keyData.kty !== "oct")
    throw domError("Invalid JWK \"kty\" Parameter", "DataError");
  if (keyData.use !== @undefined && keyData.use !== use)
    throw domError("Invalid JWK \"use\" Parameter", "DataError");
  asymmetric.validateKeyOps(keyData.key_ops, usages);
  if (keyData.ext === false && extractable)
    throw domError("JWK \"ext\" Parameter and extractable mismatch", "DataError");
}

function importAesKey(format, keyData, name, extractable, usages) {
  var material;
  if (format === "raw") {
    material = bufferSource(keyData, "keyData");
  } else if (format === "jwk") {
    checkJwkOct(keyData, extractable, "enc", usages);
    material = base64urlBytes(keyData.k, "k");
    if (keyData.alg !== @undefined && keyData.alg !== `A${material.byteLength * 8}${aesJwkSuffix[name]}`)
      throw domError("JWK \"alg\" does not match the requested algorithm", "DataError");
  } else {
    throw domError(`Unable to import ${name} key with format ${format}`, "NotSupportedError");
  }
  var bits = material.byteLength * 8;
  if (bits !== 128 && bits !== 192 && bits !== 256)
    throw domError("Invalid key length", "DataError");
  return newCryptoKey(new SecretKeyObject(Buffer.from(material)), { name, length: bits }, extractable, usages);
}

var keyFormats = ["raw", "pkcs8", "spki", "jwk"];
var signingAlgorithms = ["RSASSA-PKCS1-v1_5", "RSA-PSS", "ECDSA", "Ed25519", "Ed448"];

function exportAnyKey(format, key) {
  if (key[kKeyObject].type === "secret")
    return exportSecretKey(format, key);
  return asymmetric.exportKey(format, key);
}

function exportSecretKey(format, key) {
  var algorithm = key[kAlgorithm];
  var material = key[kKeyObject][kKeyMaterial];
  var name = algorithm.name;
  if (name !== "HMAC" && aesModes[name] === @undefined)
    throw domError(`Unable to export ${name} key`, "NotSupportedError");
  if (format === "raw")
    return toArrayBuffer(new Uint8Array(material));
  if (format !== "jwk")
    throw domError(`Unable to export a ${format === "spki" ? "raw" : format} ${name} secret key`, "InvalidAccessError");
  var alg;
  if (name === "HMAC") {
    var hash = algorithm.hash.name;
    alg = hash === "SHA-1" ? "HS1" : "HS" + hash.slice(4);
  } else {
    alg = `A${material.byteLength * 8}${aesJwkSuffix[name]}`;
  }
  return {
    key_ops: Array.from(key[kUsages]),
    ext: true,
    kty: "oct",
    k: Buffer.from(material).toString("base64url"),
    alg,
  };
}

// The members of an AES algorithm dictionary, read as Web IDL's conversion reads them (before the
// key is looked at); their values are checked by the operation.
function aesParameters(normalized) {
  var name = normalized.name;
  var object = normalized.object;
  if (normalized.parameters !== @undefined)
    return normalized.parameters;
  var parameters = {};
  if (name === "AES-CBC" || name === "AES-CFB-8") {
    var ivDictionary = name === "AES-CBC" ? "AesCbcParams" : "AesCfbParams";
    parameters.iv = bufferSource(requireMember(object, "iv", ivDictionary), "algorithm.iv", ivDictionary);
  } else if (name === "AES-CTR") {
    parameters.counter = bufferSource(requireMember(object, "counter", "AesCtrParams"), "algorithm.counter", "AesCtrParams");
    requireMember(object, "length", "AesCtrParams");
    parameters.length = Number(object.length);
  } else if (name === "AES-GCM") {
    parameters.additional = object.additionalData === @undefined ? @undefined : bufferSource(object.additionalData, "algorithm.additionalData", "AesGcmParams");
    parameters.iv = bufferSource(requireMember(object, "iv", "AesGcmParams"), "algorithm.iv", "AesGcmParams");
    parameters.tagLength = object.tagLength === @undefined ? 128 : Number(object.tagLength);
  }
  normalized.parameters = parameters;
  return parameters;
}

// encrypt and decrypt of the AES algorithms; null from the binding is the operation failing.
function aesCipherSync(normalized, key, data, encrypt) {
  var name = normalized.name;
  var mode = aesModes[name];
  var material = key[kKeyObject][kKeyMaterial];
  var parameters = aesParameters(normalized);
  var result;
  if (name === "AES-CBC" || name === "AES-CFB-8") {
    if (parameters.iv.byteLength !== 16)
      throw domError("algorithm.iv must contain exactly 16 bytes", "OperationError");
    result = digest.aes(mode, encrypt, material, parameters.iv, data, 0);
  } else if (name === "AES-CTR") {
    var length = parameters.length;
    if (parameters.counter.byteLength !== 16)
      throw domError("algorithm.counter must contain exactly 16 bytes", "OperationError");
    if (!(length >= 1 && length <= 128))
      throw domError("AES-CTR algorithm.length must be between 1 and 128", "OperationError");
    result = digest.aes(mode, encrypt, material, parameters.counter, data, length);
  } else if (name === "AES-GCM") {
    var tagLength = parameters.tagLength;
    if (!gcmTagLengths.includes(tagLength))
      throw domError(`${tagLength} is not a valid AES-GCM tag length`, "OperationError");
    if (parameters.iv.byteLength === 0)
      throw operationFailed();
    if (!encrypt && data.byteLength < tagLength / 8)
      throw domError("The provided data is too small.", "OperationError");
    result = digest.aes(mode, encrypt, material, parameters.iv, data, tagLength, parameters.additional);
  } else {
    result = digest.aes(mode, encrypt, material, new Uint8Array(0), data, 0);
  }
  if (result === null)
    throw operationFailed();
  return result;
}

function requireKey(key, name, usage) {
  keys.requireWebKey(key, name, usage);
}

function hmacSign(key, data) {
  var handle = digest.hmacNew(nodeDigest[key[kAlgorithm].hash.name], key[kKeyObject][kKeyMaterial]);
  digest.update(handle, data);
  return digest.digest(handle, @undefined, true);
}

function deriveBitsSync(algorithm, baseKey, length) {
  var normalized = normalizeKeyAlgorithm(algorithm);
  var name = normalized.name;
  if (name === "ECDH" || name === "X25519" || name === "X448")
    return asymmetric.deriveBits(normalized, baseKey, length);
  if (name === "HMAC")
    throw domError("Unrecognized algorithm name", "NotSupportedError");
  requireKey(baseKey, name, "deriveBits");
  var object = normalized.object;
  // Web IDL reads a dictionary's members in name order, so the first missing one is reported.
  var dictionary = name === "PBKDF2" ? "Pbkdf2Params" : "HkdfParams";
  var hash = normalizeDigest(requireMember(object, "hash", dictionary));
  if (name === "PBKDF2")
    requireMember(object, "iterations", dictionary);
  else
    requireMember(object, "info", dictionary);
  requireMember(object, "salt", dictionary);
  var salt = bufferSource(object.salt, "algorithm.salt", dictionary);
  if (length === null || length === @undefined)
    throw domError("length cannot be null", "OperationError");
  length = Number(length);
  if (length % 8 !== 0)
    throw domError("length must be a multiple of 8", "OperationError");
  var secret = baseKey[kKeyObject][kKeyMaterial];
  if (name === "PBKDF2") {
    var iterations = Number(object.iterations);
    if (!(iterations > 0))
      throw domError("iterations cannot be zero", "OperationError");
    if (length === 0)
      return new ArrayBuffer(0);
    return random.derive(0, nodeDigest[hash], secret, salt, iterations, length / 8);
  }
  if (object.info === @undefined)
    throw @makeErrorWithCode(ERR_MISSING_OPTION, "algorithm.info is required");
  var info = bufferSource(object.info, "algorithm.info", dictionary);
  // A length of 0 is refused as by the node release of the suites (20.11); later 20.x releases
  // derive nothing. A length too long is the library's refusal.
  if (length === 0)
    throw domError("length cannot be zero", "OperationError");
  if (length / 8 > (digestBits[hash] / 8) * 255)
    throw operationFailed();
  return random.derive(2, nodeDigest[hash], secret, salt, info, length / 8);
}

function cipherOperation(algorithm, key, data, encrypt, usage) {
  var normalized = normalizeKeyAlgorithm(algorithm);
  if (normalized.name === "RSA-OAEP")
    return asymmetric.rsaCipher(normalized, key, data, encrypt, usage);
  if (aesModes[normalized.name] === @undefined || normalized.name === "AES-KW")
    throw domError("Unrecognized algorithm name", "NotSupportedError");
  var bytes = bufferSource(data);
  aesParameters(normalized);
  requireKey(key, normalized.name, usage);
  return aesCipherSync(normalized, key, bytes, encrypt);
}

// Runs a synchronous step as the promise of a Web Crypto operation: its errors reject.
function settle(step) {
  try {
    return PromiseResolve(step());
  } catch (error) {
    return PromiseReject(error);
  }
}

// Crypto and SubtleCrypto objects are the ones made here, not whatever inherits their prototypes.
var kBrand = Symbol("kBrand");

function hasBrand(self, value) {
  return self !== null && (typeof self === "object" || typeof self === "function") && hasOwn.@call(self, kBrand) && self[kBrand] === value;
}

function checkSubtle(self) {
  if (!hasBrand(self, "SubtleCrypto"))
    throw @makeErrorWithCode(ERR_INVALID_THIS, "SubtleCrypto");
}

function subtleError(ErrorClass, code, message) {
  var error = new ErrorClass(message);
  error.code = code;
  return error;
}

// Web IDL's conversions of the arguments, made in their order before the operation looks at any.
var ordinals = ["1st", "2nd", "3rd", "4th"];
function idlBytes(value, operation, position) {
  if (!isView(value) && !isAnyArrayBuffer(value))
    throw subtleError(TypeError, "ERR_INVALID_ARG_TYPE", `Failed to execute '${operation}' on 'SubtleCrypto': ${ordinals[position - 1]} argument is not instance of ArrayBuffer, Buffer, TypedArray, or DataView.`);
}

function idlKey(value, operation, position) {
  if (!isCryptoKey(value))
    throw subtleError(TypeError, "ERR_INVALID_ARG_TYPE", `Failed to execute '${operation}' on 'SubtleCrypto': ${ordinals[position - 1]} argument is not of type CryptoKey.`);
}

function requireArguments(count, needed, name) {
  if (count < needed)
    throw subtleError(TypeError, "ERR_MISSING_ARGS", `Failed to execute '${name}' on 'SubtleCrypto': ${needed} arguments required, but only ${count} present.`);
}

// The key format is an enumeration: anything else fails as Web IDL's conversion of the first argument.
function requireKeyFormat(format, name) {
  format = `${format}`;
  if (format !== "raw" && format !== "pkcs8" && format !== "spki" && format !== "jwk")
    throw subtleError(TypeError, "ERR_INVALID_ARG_VALUE", `Failed to execute '${name}' on 'SubtleCrypto': 1st argument value '${format}' is not a valid enum value of type KeyFormat.`);
  return format;
}

var SubtleCrypto = @functionFromText("kConstructing", "illegal",
  "return function SubtleCrypto(token) { if (token !== kConstructing) throw illegal(); };")(kConstructing, illegalConstructor);

var subtleMethods = {
  digest(algorithm, data) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 2, "digest");
      var name = normalizeDigest(algorithm);
      idlBytes(data, "digest", 2);
      var bytes = bufferSource(data);
      var result = digest.hashOnce(nodeDigest[name], bytes, "buffer");
      return toArrayBuffer(result);
    });
  },

  importKey(format, keyData, algorithm, extractable, keyUsages) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 5, "importKey");
      format = requireKeyFormat(format, "importKey");
      if (format !== "jwk")
        idlBytes(keyData, "importKey", 2);
      return importKeySync(format, keyData, algorithm, extractable, keyUsages);
    });
  },

  exportKey(format, key) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 2, "exportKey");
      format = requireKeyFormat(format, "exportKey");
      idlKey(key, "exportKey", 2);
      if (!key[kExtractable])
        throw domError("key is not extractable", "InvalidAccessError");
      return exportAnyKey(format, key);
    });
  },

  generateKey(algorithm, extractable, keyUsages) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 3, "generateKey");
      var normalized = normalizeKeyAlgorithm(algorithm);
      if (usagesOf[normalized.name] === @undefined)
        return asymmetric.generateKey(normalized, extractable, keyUsages);
      if (aesModes[normalized.name] !== @undefined) {
        var aesLength = Number(requireMember(normalized.object, "length", "AesKeyGenParams"));
        var aesUsages = checkUsages(normalized.name, keyUsages, usagesOf[normalized.name]);
        if (aesLength !== 128 && aesLength !== 192 && aesLength !== 256)
          throw domError("AES key length must be 128, 192, or 256 bits", "OperationError");
        if (aesUsages.length === 0)
          throw domError("Usages cannot be empty when creating a key.", "SyntaxError");
        return newCryptoKey(new SecretKeyObject(random.randomBytes(aesLength / 8)), { name: normalized.name, length: aesLength }, !!extractable, aesUsages);
      }
      if (normalized.name !== "HMAC")
        throw domError("Unrecognized algorithm name", "NotSupportedError");
      var hash = hmacHash(normalized.object, "HmacKeyGenParams");
      var usages = checkUsages("HMAC", keyUsages, usagesOf.HMAC);
      if (usages.length === 0)
        throw domError("Usages cannot be empty when creating a key.", "SyntaxError");
      var length = normalized.object.length === @undefined ? digestBlockBits[hash] : Number(normalized.object.length);
      if (length === 0)
        throw operationFailed();
      var bytes = random.randomBytes(Math.ceil(length / 8));
      if (length % 8)
        bytes[bytes.length - 1] &= (0xff << (8 - (length % 8))) & 0xff;
      return hmacKey(bytes, hash, length, !!extractable, usages, true);
    });
  },

  sign(algorithm, key, data) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 3, "sign");
      idlKey(key, "sign", 2);
      idlBytes(data, "sign", 3);
      var normalized = normalizeKeyAlgorithm(algorithm);
      if (signingAlgorithms.includes(normalized.name))
        return asymmetric.sign(normalized, key, data);
      if (normalized.name !== "HMAC")
        throw domError("Unrecognized algorithm name", "NotSupportedError");
      var bytes = bufferSource(data);
      requireKey(key, "HMAC", "sign");
      return toArrayBuffer(hmacSign(key, bytes));
    });
  },

  verify(algorithm, key, signature, data) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 4, "verify");
      idlKey(key, "verify", 2);
      idlBytes(signature, "verify", 3);
      idlBytes(data, "verify", 4);
      var normalized = normalizeKeyAlgorithm(algorithm);
      if (signingAlgorithms.includes(normalized.name))
        return asymmetric.verify(normalized, key, signature, data);
      if (normalized.name !== "HMAC")
        throw domError("Unrecognized algorithm name", "NotSupportedError");
      var expected = bufferSource(signature, "signature");
      var bytes = bufferSource(data);
      requireKey(key, "HMAC", "verify");
      var actual = hmacSign(key, bytes);
      return actual.byteLength === expected.byteLength && random.timingSafeEqual(actual, expected);
    });
  },

  encrypt(algorithm, key, data) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 3, "encrypt");
      idlKey(key, "encrypt", 2);
      idlBytes(data, "encrypt", 3);
      return cipherOperation(algorithm, key, data, true, "encrypt");
    });
  },

  decrypt(algorithm, key, data) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 3, "decrypt");
      idlKey(key, "decrypt", 2);
      idlBytes(data, "decrypt", 3);
      return cipherOperation(algorithm, key, data, false, "decrypt");
    });
  },

  wrapKey(format, key, wrappingKey, wrapAlgorithm) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 4, "wrapKey");
      format = requireKeyFormat(format, "wrapKey");
      idlKey(key, "wrapKey", 2);
      idlKey(wrappingKey, "wrapKey", 3);
      var normalized = normalizeKeyAlgorithm(wrapAlgorithm);
      if (aesModes[normalized.name] === @undefined && normalized.name !== "RSA-OAEP")
        throw domError("Unrecognized algorithm name", "NotSupportedError");
      if (normalized.name !== "RSA-OAEP")
        aesParameters(normalized);
      requireKey(wrappingKey, normalized.name, "wrapKey");
      if (!isCryptoKey(key))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key", "an instance of CryptoKey", key);
      if (!key[kExtractable])
        throw domError("key is not extractable", "InvalidAccessError");
      var exported = exportAnyKey(format, key);
      var bytes = format === "jwk" ? Buffer.from(JSON.stringify(exported)) : new Uint8Array(exported);
      if (normalized.name === "AES-KW" && bytes.byteLength % 8 !== 0) {
        // JWK text is padded with spaces to whole 64-bit blocks, which JSON parsing ignores.
        bytes = Buffer.concat([bytes, Buffer.alloc(8 - (bytes.byteLength % 8), 0x20)]);
      }
      if (normalized.name === "RSA-OAEP")
        return asymmetric.rsaCipher(normalized, wrappingKey, bytes, true, "wrapKey");
      return aesCipherSync(normalized, wrappingKey, bytes, true);
    });
  },

  unwrapKey(format, wrappedKey, unwrappingKey, unwrapAlgorithm, unwrappedKeyAlgorithm, extractable, keyUsages) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 7, "unwrapKey");
      format = requireKeyFormat(format, "unwrapKey");
      idlBytes(wrappedKey, "unwrapKey", 2);
      idlKey(unwrappingKey, "unwrapKey", 3);
      var normalized = normalizeKeyAlgorithm(unwrapAlgorithm);
      if (aesModes[normalized.name] === @undefined && normalized.name !== "RSA-OAEP")
        throw domError("Unrecognized algorithm name", "NotSupportedError");
      var data = bufferSource(wrappedKey, "wrappedKey");
      if (normalized.name !== "RSA-OAEP")
        aesParameters(normalized);
      requireKey(unwrappingKey, normalized.name, "unwrapKey");
      var bytes = normalized.name === "RSA-OAEP"
        ? new Uint8Array(asymmetric.rsaCipher(normalized, unwrappingKey, data, false, "unwrapKey"))
        : aesCipherSync(normalized, unwrappingKey, data, false);
      var keyData = bytes;
      if (format === "jwk") {
        try {
          keyData = JSON.parse(Buffer.from(bytes).toString("utf8"));
        } catch {
          throw domError("The unwrapped key is not valid JSON", "DataError");
        }
      }
      return importKeySync(String(format), keyData, unwrappedKeyAlgorithm, extractable, keyUsages);
    });
  },

  deriveBits(algorithm, baseKey, length) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 2, "deriveBits");
      idlKey(baseKey, "deriveBits", 2);
      return deriveBitsSync(algorithm, baseKey, length);
    });
  },

  deriveKey(algorithm, baseKey, derivedKeyAlgorithm, extractable, keyUsages) {
    var count = arguments.length;
    return settle(() => {
      checkSubtle(this);
      requireArguments(count, 5, "deriveKey");
      idlKey(baseKey, "deriveKey", 2);
      var derived = normalizeKeyAlgorithm(derivedKeyAlgorithm);
      var length;
      if (aesModes[derived.name] !== @undefined) {
        length = Number(derived.object.length);
        if (length !== 128 && length !== 192 && length !== 256)
          throw domError("AES key length must be 128, 192, or 256 bits", "OperationError");
      } else if (derived.name === "HMAC") {
        var hash = hmacHash(derived.object, "HmacImportParams");
        length = derived.object.length === @undefined ? digestBlockBits[hash] : Number(derived.object.length);
      } else {
        throw domError("Unrecognized algorithm name", "NotSupportedError");
      }
      if (!(length > 0))
        throw domError("Cannot get key length from derivedKeyType", "TypeError");
      requireKey(baseKey, normalizeKeyAlgorithm(algorithm).name, "deriveKey");
      var bits = deriveBitsSync(algorithm, newCryptoKey(baseKey[kKeyObject], baseKey[kAlgorithm], false, ["deriveBits"]), length);
      return importKeySync("raw", bits, derivedKeyAlgorithm, extractable, keyUsages);
    });
  },
};

for (var methodName in subtleMethods) {
  ObjectDefineProperty(SubtleCrypto.prototype, methodName, {
    __proto__: null,
    value: subtleMethods[methodName],
    writable: true,
    enumerable: true,
    configurable: true,
  });
}
ObjectDefineProperty(SubtleCrypto.prototype, Symbol.toStringTag, { __proto__: null, value: "SubtleCrypto", configurable: true });

// ---- Crypto ----

var Crypto = @functionFromText("kConstructing", "illegal",
  "return function Crypto(token) { if (token !== kConstructing) throw illegal(); };")(kConstructing, illegalConstructor);

var subtle = new SubtleCrypto(kConstructing);
var crypto = new Crypto(kConstructing);
ObjectDefineProperty(subtle, kBrand, { __proto__: null, value: "SubtleCrypto" });
ObjectDefineProperty(crypto, kBrand, { __proto__: null, value: "Crypto" });

function isIntegerArray(value) {
  return value instanceof Int8Array || value instanceof Uint8Array || value instanceof Uint8ClampedArray ||
    value instanceof Int16Array || value instanceof Uint16Array || value instanceof Int32Array ||
    value instanceof Uint32Array || value instanceof BigInt64Array || value instanceof BigUint64Array;
}

var cryptoMethods = {
  getRandomValues(array) {
    if (!hasBrand(this, "Crypto"))
      throw @makeErrorWithCode(ERR_INVALID_THIS, "Crypto");
    if (arguments.length < 1)
      throw new TypeError("Failed to execute 'getRandomValues' on 'Crypto': 1 argument required, but only 0 present.");
    if (!isIntegerArray(array))
      throw domError("The data argument must be an integer-type TypedArray", "TypeMismatchError");
    if (array.byteLength > 65536)
      throw domError("The requested length exceeds 65,536 bytes", "QuotaExceededError");
    return random.randomFill(array);
  },

  randomUUID() {
    if (!hasBrand(this, "Crypto"))
      throw @makeErrorWithCode(ERR_INVALID_THIS, "Crypto");
    return random.randomUUID();
  },
};

for (var cryptoMethod in cryptoMethods) {
  ObjectDefineProperty(Crypto.prototype, cryptoMethod, {
    __proto__: null,
    value: cryptoMethods[cryptoMethod],
    writable: true,
    enumerable: true,
    configurable: true,
  });
}
ObjectDefineProperty(Crypto.prototype, "subtle", {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get() {
    if (!hasBrand(this, "Crypto"))
      throw @makeErrorWithCode(ERR_INVALID_THIS, "Crypto");
    return subtle;
  },
});
ObjectDefineProperty(Crypto.prototype, Symbol.toStringTag, { __proto__: null, value: "Crypto", configurable: true });

// ---- the namespace's hashers: Kiv.CryptoHasher and Kiv.MD4 to Kiv.SHA512_256 ----

var hasherAlgorithms = ["blake2b256", "blake2b512", "blake2s256", "md4", "md5", "ripemd160", "sha1", "sha224", "sha256",
  "sha384", "sha512", "sha512-224", "sha512-256", "sha3-224", "sha3-256", "sha3-384", "sha3-512", "shake128", "shake256"];
// The runtime's own hashers answer only to their exact lower-case names.
var ownHasherNames = ["blake2b512", "blake2s256", "sha3-224", "sha3-256", "sha3-384", "sha3-512", "shake128", "shake256"];
// A hasher's algorithm, digest handle (null once an HMAC is spent) and whether it is an HMAC.
var kHasherState = Symbol("kHasherState");

function hasherInput(input, encoding, message) {
  if (input instanceof String)
    input = String(input);
  if (typeof input === "string")
    return encoding !== @undefined && typeof encoding === "string" && Buffer.isEncoding(encoding) ? Buffer.from(input, encoding) : input;
  if (isView(input) || isAnyArrayBuffer(input))
    return isView(input) ? input : new Uint8Array(input);
  throw new Error(message);
}

// Answers kept by name: a program asks for the same few again and again.
var hasherNames = new Map();

function hasherAlgorithmOf(text) {
  var known = hasherNames.get(text);
  if (known !== @undefined)
    return known;
  var name = findHasherAlgorithm(text);
  if (name !== @undefined && hasherNames.size < 64)
    hasherNames.set(text, name);
  return name;
}

function findHasherAlgorithm(text) {
  var info = digest.digestInfo(text);
  if (info === null)
    return @undefined;
  var lower = text.toLowerCase();
  if (ownHasherNames.includes(lower) && lower !== text)
    return @undefined;
  return lower.startsWith("rsa-") ? lower.slice(4) : lower;
}

// ERR_INVALID_ARG_VALUE worded as the hashers word it (node's table would quote an argument name).
function unknownEncodingError(name) {
  var error = new TypeError("Unknown encoding: " + name);
  error.code = "ERR_INVALID_ARG_VALUE";
  return error;
}

// The output selector: nothing (a Buffer), an encoding name, or a target of at least `minimum` bytes.
function hasherOutput(bytes, selector, minimum) {
  if (selector === @undefined || selector === null)
    return bytes;
  if (selector instanceof String)
    selector = String(selector);
  if (typeof selector === "string") {
    if (!Buffer.isEncoding(selector) && selector.toLowerCase() !== "buffer")
      throw unknownEncodingError(selector);
    return selector.toLowerCase() === "buffer" ? bytes : bytes.toString(selector);
  }
  var target = isView(selector) ? new Uint8Array(selector.buffer, selector.byteOffset, selector.byteLength) : new Uint8Array(selector);
  target.set(bytes.subarray(0, Math.min(bytes.length, target.length)));
  return selector;
}

function checkHasherSelector(selector, minimum) {
  if (selector === @undefined || selector === null || typeof selector === "string" || selector instanceof String)
    return;
  if (!isView(selector) && !isAnyArrayBuffer(selector))
    throw new Error("expected string or buffer");
  if (selector.byteLength < minimum)
    throw new Error(`TypedArray must be at least ${minimum} bytes`);
}

// Native state under symbols that inspection does not list.
function hide(object, key, value) {
  ObjectDefineProperty(object, key, { __proto__: null, value, writable: true, enumerable: false, configurable: true });
}

function hmacConsumed() {
  return new Error("HMAC has been consumed and is no longer usable");
}

class CryptoHasher {
  constructor(algorithm, hmacKey) {
    if (arguments.length === 0)
      throw new Error("Expected an algorithm name as an argument");
    if (typeof algorithm !== "string" && !(algorithm instanceof String))
      throw new Error("algorithm must be a string");
    var text = String(algorithm);
    if (text === "")
      throw new Error("Invalid algorithm name");
    if (hmacKey === @undefined || hmacKey === null) {
      var name = hasherAlgorithmOf(text);
      if (name === @undefined)
        throw new Error("Unsupported algorithm " + text);
      hide(this, kHasherState, { algorithm: name, handle: digest.hashNew(name), hmac: false });
      return;
    }
    if (hmacKey instanceof String)
      hmacKey = String(hmacKey);
    if (typeof hmacKey !== "string" && !isView(hmacKey) && !isAnyArrayBuffer(hmacKey))
      throw new Error("key must be a string or buffer");
    if (!hasherAlgorithms.includes(text))
      throw new Error("algorithm must be one of " + hasherAlgorithms.slice(0, -1).map(n => `'${n}'`).join(", ") + " or 'shake256'");
    var handle = digest.digestInfo(text) === null ? null : digest.hmacNew(text, hmacKey);
    if (handle === null) {
      var error = new Error("HMAC is not supported for this algorithm yet");
      error.name = "TODOError";
      throw error;
    }
    hide(this, kHasherState, { algorithm: text, handle, hmac: true });
  }

  static get algorithms() {
    return hasherAlgorithms.slice();
  }

  static hash(algorithm, input, selector) {
    if (arguments.length === 0)
      throw new Error("Missing argument");
    if (algorithm === @undefined || algorithm === null)
      throw new Error("Expected string");
    var text = String(algorithm);
    if (arguments.length === 1)
      throw new Error("expected blob, string or buffer");
    var bytes = hasherInput(input, @undefined, "expected blob, string or buffer");
    var name = hasherAlgorithmOf(text);
    if (name === @undefined)
      throw new Error(`Unsupported algorithm "${text}"`);
    var size = digest.digestInfo(name)[0];
    checkHasherSelector(selector, size);
    if (typeof selector === "string" && !Buffer.isEncoding(selector) && selector.toLowerCase() !== "buffer")
      throw unknownEncodingError(selector);
    return hasherOutput(digest.hashOnce(name, bytes, "buffer"), selector, size);
  }

  get algorithm() {
    var state = hasherState(this);
    if (state.handle === null)
      throw hmacConsumed();
    return state.algorithm;
  }

  get byteLength() {
    var state = hasherState(this);
    if (state.handle === null)
      throw hmacConsumed();
    return digest.digestInfo(state.algorithm)[0];
  }

  update(input, inputEncoding) {
    var state = hasherState(this);
    if (input === @undefined || input === null)
      throw new Error("expected blob, string or buffer");
    var bytes = hasherInput(input, inputEncoding, "expected blob, string or buffer");
    if (state.handle === null)
      throw hmacConsumed();
    digest.update(state.handle, bytes);
    return this;
  }

  digest(selector) {
    var state = hasherState(this);
    if (state.handle === null)
      throw hmacConsumed();
    checkHasherSelector(selector, 64);
    if (typeof selector === "string" && !Buffer.isEncoding(selector) && selector.toLowerCase() !== "buffer")
      throw unknownEncodingError(selector);
    var bytes = digest.digest(state.handle, @undefined, true);
    // A digest hasher starts over; an HMAC is spent.
    state.handle = state.hmac ? null : digest.hashNew(state.algorithm);
    return hasherOutput(bytes, selector, 64);
  }

  copy() {
    var state = hasherState(this);
    if (state.handle === null)
      throw hmacConsumed();
    if (state.hmac)
      throw new Error("HMAC copy is not supported");
    var copy = Object.create(CryptoHasher.prototype);
    hide(copy, kHasherState, { algorithm: state.algorithm, handle: digest.hashCopy(state.handle), hmac: false });
    return copy;
  }
}

function hasherState(self) {
  if (!(self instanceof CryptoHasher) || !(kHasherState in self))
    throw @makeErrorWithCode(ERR_INVALID_THIS, "CryptoHasher");
  return self[kHasherState];
}

// One fixed-algorithm class: digest() gives a Uint8Array, a target gets the digest at its start.
function fixedHasher(className, algorithm, size) {
  var kState = Symbol(className);
  class Fixed {
    constructor() {
      hide(this, kState, { handle: digest.hashNew(algorithm), digested: false });
    }

    static get byteLength() {
      return size;
    }

    static hash(input, selector) {
      var bytes = hasherInput(input, @undefined, "expected blob or string or buffer");
      checkHasherSelector(selector, size);
      if (typeof selector === "string" && !Buffer.isEncoding(selector) && selector.toLowerCase() !== "buffer")
        throw unknownEncodingError(selector);
      var result = digest.hashOnce(algorithm, bytes, "buffer");
      return selector === @undefined || selector === null ? new Uint8Array(result) : hasherOutput(result, selector, size);
    }

    get byteLength() {
      fixedState(this);
      return size;
    }

    update(input) {
      var state = fixedState(this);
      if (state.digested)
        throw stateError(className + " hasher already digested, create a new instance to update");
      var bytes = hasherInput(input, @undefined, "expected blob or string or buffer");
      digest.update(state.handle, bytes);
      return this;
    }

    digest(selector) {
      var state = fixedState(this);
      checkHasherSelector(selector, size);
      if (state.digested)
        throw stateError(className + " hasher already digested, create a new instance to digest again");
      if (typeof selector === "string" && !Buffer.isEncoding(selector) && selector.toLowerCase() !== "buffer")
        throw unknownEncodingError(selector);
      var bytes = digest.digest(state.handle, @undefined, true);
      state.digested = true;
      return selector === @undefined || selector === null ? new Uint8Array(bytes) : hasherOutput(bytes, selector, size);
    }
  }
  function fixedState(self) {
    if (!(self instanceof Fixed) || !(kState in self))
      throw @makeErrorWithCode(ERR_INVALID_THIS, className);
    return self[kState];
  }
  ObjectDefineProperty(Fixed, "name", { __proto__: null, value: className });
  return Fixed;
}

// ERR_INVALID_STATE with the message as given (node's table adds "Invalid state: ").
function stateError(message) {
  var error = new Error(message);
  error.code = "ERR_INVALID_STATE";
  return error;
}

var namespaceHashers = {
  CryptoHasher,
  MD4: fixedHasher("MD4", "md4", 16),
  MD5: fixedHasher("MD5", "md5", 16),
  SHA1: fixedHasher("SHA1", "sha1", 20),
  SHA224: fixedHasher("SHA224", "sha224", 28),
  SHA256: fixedHasher("SHA256", "sha256", 32),
  SHA384: fixedHasher("SHA384", "sha384", 48),
  SHA512: fixedHasher("SHA512", "sha512", 64),
  SHA512_256: fixedHasher("SHA512_256", "sha512-256", 32),
};

// ---- lazy Transform: the stream state is made only when a stream member is first used, so a
// hash that is only updated and digested never builds it ----

var Transform;
var LazyTransform = @functionFromText("return function LazyTransform(options) { this._options = options; };")();

// node:stream is loaded with the first Hash or Hmac (or a read of those classes), not with the
// module: the global `crypto` shares this module and needs no streams.
function linkStreams() {
  if (Transform !== @undefined)
    return;
  Transform = require("node:stream").Transform;
  Object.setPrototypeOf(LazyTransform.prototype, Transform.prototype);
  Object.setPrototypeOf(LazyTransform, Transform);
}

// A Hash or Hmac becomes a stream when a program first reaches for its stream state: most are
// only updated and digested, and never pay for one.
function becomeStream(self) {
  Transform.@call(self, self._options);
  var writable = self._writableState;
  writable.decodeStrings = false;
}

for (let stateName of ["_readableState", "_writableState", "_transformState"]) {
  ObjectDefineProperty(LazyTransform.prototype, stateName, {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      becomeStream(this);
      return this[stateName];
    },
    // Transform's constructor stores the state on the object itself.
    set(value) {
      ObjectDefineProperty(this, stateName, { __proto__: null, value, enumerable: true, configurable: true, writable: true });
    },
  });
}

// ---- Hash and Hmac ----

function checkUpdateData(data, encoding) {
  if (typeof data === "string") {
    if ((encoding === "hex" || encoding === "HEX") && data.length % 2 !== 0)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", encoding, "is invalid for data of length " + data.length);
  } else if (!isView(data)) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "data", "string or an instance of Buffer, TypedArray, or DataView", data);
  }
}

var Hash = @functionFromText("init", "return function Hash(algorithm, options) { if (!new.target) return new Hash(algorithm, options); init(this, algorithm, options); };")(initHash);

function initHash(self, algorithm, options) {
  linkStreams();
  var isCopy = algorithm instanceof Hash;
  if (!isCopy)
    validateString(algorithm, "algorithm");
  var outputLength = typeof options === "object" && options !== null ? options.outputLength : @undefined;
  if (outputLength !== @undefined)
    validateUint32(outputLength, "options.outputLength");
  self[kHandle] = isCopy ? digest.hashCopy(algorithm[kHandle], outputLength) : digest.hashNew(algorithm, outputLength);
  self[kFinalized] = false;
  // LazyTransform's constructor, without an arguments array per hash.
  self._options = options;
}

Object.setPrototypeOf(Hash.prototype, LazyTransform.prototype);
Object.setPrototypeOf(Hash, LazyTransform);

Hash.prototype.copy = function copy(options) {
  if (this[kFinalized])
    throw @makeErrorWithCode(ERR_CRYPTO_HASH_FINALIZED, "Digest already called");
  return new Hash(this, options);
};

Hash.prototype._transform = function _transform(chunk, encoding, callback) {
  digest.update(this[kHandle], chunk, encoding);
  callback();
};

Hash.prototype._flush = function _flush(callback) {
  this.push(digest.digest(this[kHandle], @undefined, false));
  callback();
};

Hash.prototype.update = function update(data, encoding) {
  if (this[kFinalized])
    throw @makeErrorWithCode(ERR_CRYPTO_HASH_FINALIZED, "Digest already called");
  checkUpdateData(data, encoding);
  if (!digest.update(this[kHandle], data, encoding))
    throw @makeErrorWithCode(ERR_INVALID_STATE, "Cannot hash a detached buffer");
  return this;
};

Hash.prototype.digest = function digest_(outputEncoding) {
  if (this[kFinalized])
    throw @makeErrorWithCode(ERR_CRYPTO_HASH_FINALIZED, "Digest already called");
  var result = digest.digest(this[kHandle], outputEncoding ? `${outputEncoding}` : @undefined, true);
  this[kFinalized] = true;
  return result;
};
ObjectDefineProperty(Hash.prototype.digest, "name", { __proto__: null, value: "digest" });

function prepareSecretKey(key, encoding, name) {
  if (key !== null && typeof key === "object") {
    if (key instanceof KeyObject) {
      if (key.type !== "secret")
        throw @makeErrorWithCode(ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE, key.type, "secret");
      return key[kKeyMaterial];
    }
    if (isCryptoKey(key)) {
      if (key.type !== "secret")
        throw @makeErrorWithCode(ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE, key.type, "secret");
      return key[kKeyObject][kKeyMaterial];
    }
  }
  if (typeof key === "string")
    return encoding && encoding !== "buffer" ? Buffer.from(key, encoding) : key;
  if (isView(key) || isAnyArrayBuffer(key))
    return key;
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name || "key", ["string", "ArrayBuffer", "Buffer", "TypedArray", "DataView", "KeyObject", "CryptoKey"], key);
}

var Hmac = @functionFromText("init", "return function Hmac(hmac, key, options) { if (!(this instanceof Hmac)) return new Hmac(hmac, key, options); init(this, hmac, key, options); };")(initHmac);

function initHmac(self, hmac, key, options) {
  linkStreams();
  validateString(hmac, "hmac");
  var encoding = options != null && typeof options === "object" ? options.encoding : @undefined;
  if (encoding != null)
    validateString(encoding, "options.encoding");
  var secret = prepareSecretKey(key, encoding);
  var handle = digest.hmacNew(hmac, secret);
  if (handle === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + hmac);
  self[kHandle] = handle;
  self[kFinalized] = false;
  self._options = options;
}

Object.setPrototypeOf(Hmac.prototype, LazyTransform.prototype);
Object.setPrototypeOf(Hmac, LazyTransform);

Hmac.prototype.update = Hash.prototype.update;
Hmac.prototype._transform = Hash.prototype._transform;

Hmac.prototype.digest = function digest_(outputEncoding) {
  var encoding = outputEncoding ? `${outputEncoding}` : @undefined;
  if (this[kFinalized])
    return encoding && encoding !== "buffer" && Buffer.isEncoding(encoding) ? "" : Buffer.alloc(0);
  this[kFinalized] = true;
  return digest.digest(this[kHandle], encoding, true);
};
ObjectDefineProperty(Hmac.prototype.digest, "name", { __proto__: null, value: "digest" });

Hmac.prototype._flush = function _flush(callback) {
  this.push(this.digest());
  callback();
};

function createHash(algorithm, options) {
  return new Hash(algorithm, options);
}

function createHmac(hmac, key, options) {
  return new Hmac(hmac, key, options);
}

// crypto.hash(algorithm, data, outputEncoding = "hex"): one call, no object.
function hash(algorithm, input, outputEncoding = "hex") {
  validateString(algorithm, "algorithm");
  if (typeof input !== "string" && !isView(input))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "input", ["Buffer", "TypedArray", "DataView", "string"], input);
  var normalized = outputEncoding;
  if (typeof outputEncoding !== "string") {
    validateString(outputEncoding, "outputEncoding");
  } else if (outputEncoding !== "hex" && outputEncoding !== "buffer") {
    normalized = outputEncoding.toLowerCase();
    if (!Buffer.isEncoding(normalized))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "outputEncoding", outputEncoding);
  }
  var result = digest.hashOnce(algorithm, input, normalized);
  if (result === null)
    throw new Error("Digest method not supported");
  return result;
}

function getHashes() {
  return digest.getHashes();
}

// ---- random values ----

// Node's range checks of these arguments read ">= min && <= max".
function checkNumber(value, name, min, max, integer) {
  if (typeof value !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "number", value);
  if (integer && !Number.isInteger(value))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, "an integer", value);
  if (!(value >= min && value <= max))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, `>= ${min} && <= ${max}`, value);
}

var kMaxLength = 2 ** 31 - 1;

// The bytes a fill covers: offset and size count elements of the view (bytes of an ArrayBuffer)
// and must lie inside it; no size means up to the end.
function fillRange(buf, offset, size) {
  var unit = buf.BYTES_PER_ELEMENT || 1;
  var total = buf.byteLength;
  validateNumber(offset, "offset");
  var start = offset * unit;
  var startLimit = Math.min(total, kMaxLength);
  if (!(start >= 0 && start <= startLimit))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "offset", `>= 0 && <= ${startLimit}`, start);
  start >>>= 0;
  if (size === @undefined)
    return { start, count: total - start };
  validateNumber(size, "size");
  var count = size * unit;
  if (!(count >= 0 && count <= kMaxLength))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "size", `>= 0 && <= ${kMaxLength}`, count);
  if (start + count > total)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "size + offset", `<= ${total}`, count + start);
  return { start, count: count >>> 0 };
}

function randomBytes(size, callback) {
  checkNumber(size, "size", 0, kMaxLength, false);
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  var bytes = random.randomBytes(size);
  if (callback === @undefined)
    return bytes;
  queueRandomCallback(callback, bytes);
}

var asyncResources = @lazy(async_resource_state);
// While a hook listens, a job on the worker pool is a request of its own (node's PBKDF2REQUEST,
// SCRYPTREQUEST...), its callback its one callback.
function jobRecord(type) {
  return asyncResources.active ? asyncResources.init(type, {}) : @undefined;
}

function finishJob(record, callback, ...args) {
  if (record === @undefined)
    return callback(...args);
  return asyncResources.runCompletion(record, callback, @undefined, ...args);
}

function queueRandomCallback(callback, value) {
  if (asyncResources.active)
    asyncResources.queue("RANDOMBYTESREQUEST", callback, null, value);
  else
    process.nextTick(callback, null, value);
}

function checkFillTarget(buf) {
  if (!isAnyArrayBuffer(buf) && !isView(buf))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buf", ["ArrayBuffer", "ArrayBufferView"], buf);
}

function randomFillSync(buf, offset = 0, size) {
  checkFillTarget(buf);
  var range = fillRange(buf, offset, size);
  return range.count === 0 ? buf : random.randomFill(buf, range.start, range.count);
}

// randomFill(buf[, offset[, size]], callback).
function randomFill(buf, offset, size, callback) {
  checkFillTarget(buf);
  var range;
  if (typeof offset === "function") {
    callback = offset;
    range = { start: 0, count: buf.byteLength };
  } else if (typeof size === "function") {
    callback = size;
    range = fillRange(buf, offset, @undefined);
  } else {
    validateFunction(callback, "callback");
    range = fillRange(buf, offset, size);
  }
  // A large fill is drawn on the worker pool, as node does, so it does not hold up the loop; a small
  // one costs less than the trip to the pool (16 bytes: 0.7 us here, 20 us through the pool).
  if (range.count >= randomFillOnPool) {
    random.randomFill(buf, range.start, range.count, () => queueRandomCallback(callback, buf));
    return;
  }
  if (range.count !== 0)
    random.randomFill(buf, range.start, range.count);
  queueRandomCallback(callback, buf);
}
var randomFillOnPool = 64 * 1024;

// randomInt draws 48-bit integers from a cache of random bytes. Draws at or past the last whole
// multiple of the range are drawn again, so that every value is equally likely.
var largestDraw = 2 ** 48 - 1;
var drawBytes = Buffer.alloc(6 * 1024);
var drawOffset = drawBytes.length;

function drawUint48() {
  if (drawOffset === drawBytes.length) {
    random.randomFill(drawBytes, 0, drawBytes.length);
    drawOffset = 0;
  }
  var value = drawBytes.readUIntBE(drawOffset, 6);
  drawOffset += 6;
  return value;
}

// Node words this one without "of type": "The "max" argument must be a safe integer. Received ...".
function notSafeInteger(name, value) {
  var error = @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "a safe integer", value);
  error.message = error.message.replace("must be of type a safe integer", "must be a safe integer");
  return error;
}

// randomInt([min, ]max[, callback]): an integer in [min, max).
function randomInt(min, max, callback) {
  var onlyMax = max === @undefined || typeof max === "function";
  if (onlyMax)
    [min, max, callback] = [0, min, max];
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  if (!Number.isSafeInteger(min))
    throw notSafeInteger("min", min);
  if (!Number.isSafeInteger(max))
    throw notSafeInteger("max", max);
  if (max <= min)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "max", `greater than the value of "min" (${min})`, max);
  var range = max - min;
  if (!(range <= largestDraw))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, onlyMax ? "max" : "max - min", `<= ${largestDraw}`, range);
  var fairLimit = largestDraw - (largestDraw % range);
  var draw = drawUint48();
  while (draw >= fairLimit)
    draw = drawUint48();
  var value = min + (draw % range);
  if (callback === @undefined)
    return value;
  process.nextTick(callback, @undefined, value);
}

function randomUUID(options) {
  if (options !== @undefined)
    validateObject(options, "options");
  var disableEntropyCache = options?.disableEntropyCache ?? false;
  validators.validateBoolean(disableEntropyCache, "options.disableEntropyCache");
  return random.randomUUID();
}

// Its argument errors name the expected types and not the value received, as node's do.
function timingSafeEqual(buf1, buf2) {
  if (!isAnyArrayBuffer(buf1) && !isView(buf1))
    throw subtleError(TypeError, "ERR_INVALID_ARG_TYPE", 'The "buf1" argument must be an instance of ArrayBuffer, Buffer, TypedArray, or DataView.');
  if (!isAnyArrayBuffer(buf2) && !isView(buf2))
    throw subtleError(TypeError, "ERR_INVALID_ARG_TYPE", 'The "buf2" argument must be an instance of ArrayBuffer, Buffer, TypedArray, or DataView.');
  if (buf1.byteLength !== buf2.byteLength)
    throw @makeErrorWithCode(ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH, "Input buffers must have the same byte length");
  return random.timingSafeEqual(buf1, buf2);
}

// ---- key derivation ----

function bytesArgument(value, name) {
  if (typeof value === "string" || isView(value) || isAnyArrayBuffer(value))
    return value;
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView", value);
}

// HKDF's salt and info: the same values, named in node's order for byte sources.
function byteSource(value, name) {
  if (typeof value === "string" || isView(value) || isAnyArrayBuffer(value))
    return value;
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, ["string", "ArrayBuffer", "TypedArray", "DataView", "Buffer"], value);
}

function toBuffer(arrayBuffer) {
  return Buffer.from(arrayBuffer);
}

function pbkdf2Arguments(password, salt, iterations, keylen, digestName) {
  password = bytesArgument(password, "password");
  salt = bytesArgument(salt, "salt");
  checkNumber(iterations, "iterations", 1, 2147483647, true);
  checkNumber(keylen, "keylen", 0, 2147483647, true);
  validateString(digestName, "digest");
  return [password, salt, iterations, keylen, digestName];
}

function pbkdf2Sync(password, salt, iterations, keylen, digestName) {
  var args = pbkdf2Arguments(password, salt, iterations, keylen, digestName);
  var result = random.derive(0, args[4], args[0], args[1], args[2], args[3]);
  if (result === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + args[4]);
  return toBuffer(result);
}

function pbkdf2(password, salt, iterations, keylen, digestName, callback) {
  if (typeof digestName === "function") {
    callback = digestName;
    digestName = @undefined;
  }
  var args = pbkdf2Arguments(password, salt, iterations, keylen, digestName);
  validateFunction(callback, "callback");
  var record = jobRecord("PBKDF2REQUEST");
  var started = random.derive(0, args[4], args[0], args[1], args[2], args[3], @undefined, @undefined, @undefined, (error, result) => {
    if (error)
      return finishJob(record, callback, error);
    finishJob(record, callback, null, toBuffer(result));
  });
  if (started === null)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + args[4]);
}

var scryptDefaults = { N: 16384, r: 8, p: 1, maxmem: 32 << 20 };

function scryptArguments(password, salt, keylen, options) {
  password = bytesArgument(password, "password");
  salt = bytesArgument(salt, "salt");
  checkNumber(keylen, "keylen", 0, 2147483647, true);
  var N = scryptDefaults.N, r = scryptDefaults.r, p = scryptDefaults.p, maxmem = scryptDefaults.maxmem;
  if (options && options !== scryptDefaults) {
    var has_N = options.N !== @undefined;
    if (has_N) {
      N = options.N;
      validateUint32(N, "N");
    }
    if (options.cost !== @undefined) {
      if (has_N)
        throw conflict("cost", "N");
      N = options.cost;
      validateUint32(N, "cost");
    }
    var has_r = options.r !== @undefined;
    if (has_r) {
      r = options.r;
      validateUint32(r, "r");
    }
    if (options.blockSize !== @undefined) {
      if (has_r)
        throw conflict("blockSize", "r");
      r = options.blockSize;
      validateUint32(r, "blockSize");
    }
    var has_p = options.p !== @undefined;
    if (has_p) {
      p = options.p;
      validateUint32(p, "p");
    }
    if (options.parallelization !== @undefined) {
      if (has_p)
        throw conflict("parallelization", "p");
      p = options.parallelization;
      validateUint32(p, "parallelization");
    }
    if (options.maxmem !== @undefined) {
      maxmem = options.maxmem;
      validateInteger(maxmem, "maxmem", 0);
    }
    if (N === 0)
      N = scryptDefaults.N;
    if (r === 0)
      r = scryptDefaults.r;
    if (p === 0)
      p = scryptDefaults.p;
    if (maxmem === 0)
      maxmem = scryptDefaults.maxmem;
  }
  // The library's own limits, with node's memory rule (B and V of RFC 7914 together within maxmem).
  if (N < 2 || (N & (N - 1)) !== 0 || p > ((2 ** 30 - 1) * 32) / (128 * r) || (16 * r <= 63 && N >= 2 ** (16 * r)))
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_SCRYPT_PARAMS, "Invalid scrypt params");
  if (128 * r * (N + 2) + 128 * r * p > maxmem)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_SCRYPT_PARAMS, "Invalid scrypt params: memory limit exceeded");
  return [password, salt, keylen, N, r, p, maxmem];
}

function conflict(a, b) {
  var error = new Error(`Option "${a}" cannot be used in combination with option "${b}"`);
  error.code = "ERR_INCOMPATIBLE_OPTION_PAIR";
  return error;
}

function scryptSync(password, salt, keylen, options = scryptDefaults) {
  var a = scryptArguments(password, salt, keylen, options);
  return toBuffer(random.derive(1, @undefined, a[0], a[1], a[3], a[2], a[4], a[5], a[6] + 1024 * 1024));
}

function scrypt(password, salt, keylen, options, callback = scryptDefaults) {
  if (callback === scryptDefaults) {
    callback = options;
    options = scryptDefaults;
  }
  var a = scryptArguments(password, salt, keylen, options);
  validateFunction(callback, "callback");
  var record = jobRecord("SCRYPTREQUEST");
  random.derive(1, @undefined, a[0], a[1], a[3], a[2], a[4], a[5], a[6] + 1024 * 1024, (error, result) => {
    if (error)
      return finishJob(record, callback, error);
    finishJob(record, callback, null, toBuffer(result));
  });
}

function hkdfKey(key) {
  if (key instanceof KeyObject) {
    if (key.type !== "secret")
      throw @makeErrorWithCode(ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE, key.type, "secret");
    return key[kKeyMaterial];
  }
  if (isCryptoKey(key))
    return key[kKeyObject][kKeyMaterial];
  if (typeof key === "string" || isView(key) || isAnyArrayBuffer(key))
    return key;
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "ikm", ["string", "SecretKeyObject", "ArrayBuffer", "TypedArray", "DataView", "Buffer"], key);
}

function hkdfArguments(digestName, key, salt, info, length) {
  validateString(digestName, "digest");
  key = hkdfKey(key);
  salt = byteSource(salt, "salt");
  info = byteSource(info, "info");
  // node bounds the length by the largest Buffer, not by the 2^31 - 1 of the random fills.
  checkNumber(length, "length", 0, require("node:buffer").kMaxLength, true);
  var infoLength = typeof info === "string" ? Buffer.byteLength(info) : info.byteLength;
  if (infoLength > 1024)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "info", "must not contain more than 1024 bytes", infoLength);
  var sizes = digest.digestInfo(digestName);
  if (sizes === null || sizes[1] === 0)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_DIGEST, "Invalid digest: " + digestName);
  if (length > sizes[0] * 255)
    throw @makeErrorWithCode(ERR_CRYPTO_INVALID_KEYLEN, "Invalid key length");
  return [digestName, key, salt, info, length];
}

function hkdfSync(digestName, key, salt, info, length) {
  var a = hkdfArguments(digestName, key, salt, info, length);
  return random.derive(2, a[0], a[1], a[2], a[3], a[4]);
}

function hkdf(digestName, key, salt, info, length, callback) {
  var a = hkdfArguments(digestName, key, salt, info, length);
  validateFunction(callback, "callback");
  random.derive(2, a[0], a[1], a[2], a[3], a[4], @undefined, @undefined, @undefined, callback);
}

// ---- ciphers ----

// node:crypto's Cipheriv and Decipheriv (lazy Transform streams over the cipher handles of the
// digest binding, @lazy(crypto_digest_binding)), getCiphers, getCipherInfo and getCurves. Set up with what the rest of
// the module shares: its secret-key reader and its lazy Transform.
var cipherApi = (function () {
  var binding = @lazy(crypto_digest_binding);
  var validators = require("internal:validators");
  var validateString = validators.validateString;
  var validateObject = validators.validateObject;
  var validateInt32 = validators.validateInt32;
  var ReflectApply = Reflect.apply;
  var ObjectDefineProperty = Object.defineProperty;
  var isView = ArrayBuffer.isView;
  var kHandle = Symbol("kHandle");
  var kDecoder = Symbol("kDecoder");
  var StringDecoder;

  function isAnyArrayBuffer(value) {
    return value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer);
  }

  // The bytes of a string (in `encoding`), a view or an ArrayBuffer, as a view.
  function bytesOf(value, name, encoding) {
    if (isView(value))
      return value;
    if (isAnyArrayBuffer(value))
      return new Uint8Array(value);
    if (typeof value === "string") {
      if (encoding === "buffer")
        encoding = "utf8";
      return Buffer.from(value, encoding);
    }
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView", value);
  }

  function checkHexLength(data, encoding) {
    if ((encoding === "hex" || (typeof encoding === "string" && encoding.toLowerCase() === "hex")) && data.length % 2 !== 0)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", encoding, "is invalid for data of length " + data.length);
  }

  // A non-negative int32 option, or undefined when it is absent.
  function uintOption(options, name) {
    if (options == null || typeof options !== "object")
      return @undefined;
    var value = options[name];
    if (value === @undefined || value === null)
      return @undefined;
    if (typeof value !== "number" || (value >>> 0) !== value || value > 2147483647)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options." + name, value, "is invalid");
    return value;
  }

  function decoderFor(self, encoding) {
    if (StringDecoder === @undefined)
      StringDecoder = require("node:string_decoder").StringDecoder;
    if (!Buffer.isEncoding(encoding))
      throw @makeErrorWithCode(ERR_UNKNOWN_ENCODING, encoding);
    var normalized = `${encoding}`.toLowerCase().replace("-", "");
    if (normalized === "ucs2" || normalized === "utf16le")
      normalized = "utf16le";
    if (normalized === "binary")
      normalized = "latin1";
    var decoder = self[kDecoder];
    if (decoder === @undefined) {
      decoder = self[kDecoder] = new StringDecoder(encoding);
      decoder.kivEncoding = normalized;
    } else if (decoder.kivEncoding !== normalized) {
      throw @makeErrorWithCode(ERR_INTERNAL_ASSERTION, "Cannot change encoding");
    }
    return decoder;
  }

  function setup(shared) {
    var prepareSecretKey = shared.prepareSecretKey;
    var LazyTransform = shared.LazyTransform;
    var linkStreams = shared.linkStreams;

    function initCipher(self, decipher, cipher, key, iv, options) {
      linkStreams();
      validateString(cipher, "cipher");
      var encoding = options != null && typeof options === "object" ? options.encoding : @undefined;
      if (encoding != null)
        validateString(encoding, "options.encoding");
      var secret = prepareSecretKey(key, encoding);
      if (typeof secret === "string")
        secret = Buffer.from(secret, "utf8");
      else if (isAnyArrayBuffer(secret))
        secret = new Uint8Array(secret);
      var ivBytes = iv === null ? null : bytesOf(iv, "iv");
      var authTagLength = uintOption(options, "authTagLength");
      self[kHandle] = binding.cipherNew(decipher, cipher, secret, ivBytes, authTagLength);
      self[kDecoder] = @undefined;
      ReflectApply(LazyTransform, self, [options]);
    }

    var Cipheriv = @functionFromText("init", "return function Cipheriv(cipher, key, iv, options) { if (!new.target) return new Cipheriv(cipher, key, iv, options); init(this, false, cipher, key, iv, options); };")(initCipher);
    var Decipheriv = @functionFromText("init", "return function Decipheriv(cipher, key, iv, options) { if (!new.target) return new Decipheriv(cipher, key, iv, options); init(this, true, cipher, key, iv, options); };")(initCipher);

    var methods = {
      _transform(chunk, encoding, callback) {
        this.push(binding.cipherUpdate(this[kHandle], bytesOf(chunk, "data", encoding)));
        callback();
      },
      _flush(callback) {
        try {
          this.push(binding.cipherFinal(this[kHandle]));
        } catch (error) {
          callback(error);
          return;
        }
        callback();
      },
      update(data, inputEncoding, outputEncoding) {
        if (typeof data === "string") {
          checkHexLength(data, inputEncoding);
          if (inputEncoding != null && inputEncoding !== "buffer" && !Buffer.isEncoding(inputEncoding))
            throw @makeErrorWithCode(ERR_UNKNOWN_ENCODING, inputEncoding);
          data = Buffer.from(data, inputEncoding && inputEncoding !== "buffer" ? inputEncoding : "utf8");
        } else if (!isView(data)) {
          throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "data", "string or an instance of Buffer, TypedArray, or DataView", data);
        }
        var result = binding.cipherUpdate(this[kHandle], data);
        if (outputEncoding && outputEncoding !== "buffer")
          return decoderFor(this, outputEncoding).write(result);
        return result;
      },
      final(outputEncoding) {
        var result = binding.cipherFinal(this[kHandle]);
        if (outputEncoding && outputEncoding !== "buffer")
          return decoderFor(this, outputEncoding).end(result);
        return result;
      },
      setAutoPadding(autoPadding) {
        binding.cipherSetAutoPadding(this[kHandle], !!autoPadding);
        return this;
      },
      setAAD(aadbuf, options) {
        var encoding = options != null && typeof options === "object" ? options.encoding : @undefined;
        if (encoding != null)
          validateString(encoding, "options.encoding");
        var plaintextLength = uintOption(options, "plaintextLength");
        binding.cipherSetAAD(this[kHandle], bytesOf(aadbuf, "buffer", encoding), plaintextLength);
        return this;
      },
    };

    function defineMethods(target, names) {
      for (var name of names)
        ObjectDefineProperty(target, name, { __proto__: null, value: methods[name], writable: true, configurable: true, enumerable: true });
    }

    Object.setPrototypeOf(Cipheriv.prototype, LazyTransform.prototype);
    Object.setPrototypeOf(Cipheriv, LazyTransform);
    defineMethods(Cipheriv.prototype, ["_transform", "_flush", "update", "final", "setAutoPadding", "setAAD"]);
    Cipheriv.prototype.getAuthTag = function getAuthTag() {
      return binding.cipherGetAuthTag(this[kHandle]);
    };

    Object.setPrototypeOf(Decipheriv.prototype, LazyTransform.prototype);
    Object.setPrototypeOf(Decipheriv, LazyTransform);
    defineMethods(Decipheriv.prototype, ["_transform", "_flush", "update", "final", "setAutoPadding", "setAAD"]);
    Decipheriv.prototype.setAuthTag = function setAuthTag(tagbuf, encoding) {
      if (binding.cipherSetAuthTag(this[kHandle], bytesOf(tagbuf, "buffer", encoding)) && !process.noDeprecation)
        process.emitWarning("Using AES-GCM authentication tags of less than 128 bits without specifying the authTagLength option when initializing decryption is deprecated.", "DeprecationWarning", "DEP0182");
      return this;
    };
    ObjectDefineProperty(Cipheriv.prototype.final, "name", { __proto__: null, value: "final" });

    function createCipheriv(cipher, key, iv, options) {
      return new Cipheriv(cipher, key, iv, options);
    }

    function createDecipheriv(cipher, key, iv, options) {
      return new Decipheriv(cipher, key, iv, options);
    }

    // The password ciphers node 20 still has (DEP0106): key and IV come from the password by
    // OpenSSL's EVP_BytesToKey with MD5, one round and no salt, as node derives them.
    function initPasswordCipher(self, decipher, cipher, password, options) {
      validateString(cipher, "cipher");
      password = bytesOf(password, "password");
      var info = binding.getCipherInfo(cipher);
      if (info === @undefined)
        return initCipher(self, decipher, cipher, password, null, options);
      if (!decipher && (info.mode === "ctr" || info.mode === "gcm" || info.mode === "ccm"))
        process.emitWarning(`Use Cipheriv for counter mode of ${cipher}`);
      var keyLength = info.keyLength, ivLength = info.ivLength || 0;
      var derived = Buffer.alloc(0), block = derived;
      while (derived.length < keyLength + ivLength) {
        block = createHash("md5").update(block).update(password).digest();
        derived = Buffer.concat([derived, block]);
      }
      var key = derived.subarray(0, keyLength);
      var iv = ivLength ? derived.subarray(keyLength, keyLength + ivLength) : null;
      initCipher(self, decipher, cipher, key, iv, options);
    }

    var Cipher = @functionFromText("init", "return function Cipher(cipher, password, options) { if (!new.target) return new Cipher(cipher, password, options); init(this, false, cipher, password, options); };")(initPasswordCipher);
    var Decipher = @functionFromText("init", "return function Decipher(cipher, password, options) { if (!new.target) return new Decipher(cipher, password, options); init(this, true, cipher, password, options); };")(initPasswordCipher);

    // The password classes are the IV classes' twins: the same methods over a derived key and IV.
    Object.setPrototypeOf(Cipher.prototype, LazyTransform.prototype);
    Object.setPrototypeOf(Cipher, LazyTransform);
    defineMethods(Cipher.prototype, ["_transform", "_flush", "update", "final", "setAutoPadding", "setAAD"]);
    Cipher.prototype.getAuthTag = Cipheriv.prototype.getAuthTag;
    Object.setPrototypeOf(Decipher.prototype, LazyTransform.prototype);
    Object.setPrototypeOf(Decipher, LazyTransform);
    defineMethods(Decipher.prototype, ["_transform", "_flush", "update", "final", "setAutoPadding", "setAAD"]);
    Decipher.prototype.setAuthTag = Decipheriv.prototype.setAuthTag;

    var passwordCipherWarned = false;
    function passwordCipher(decipher, name, cipher, password, options) {
      if (!passwordCipherWarned) {
        passwordCipherWarned = true;
        process.emitWarning(`crypto.${name} is deprecated.`, "DeprecationWarning", "DEP0106");
      }
      return decipher ? new Decipher(cipher, password, options) : new Cipher(cipher, password, options);
    }

    // Named and sized as node's deprecation wrappers are.
    var createCipher = function deprecated(...args) {
      return passwordCipher(false, "createCipher", args[0], args[1], args[2]);
    };
    var createDecipher = function deprecated(...args) {
      return passwordCipher(true, "createDecipher", args[0], args[1], args[2]);
    };

    function getCipherInfo(nameOrNid, options) {
      if (typeof nameOrNid !== "string" && typeof nameOrNid !== "number")
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "nameOrNid", "string or number", nameOrNid);
      if (typeof nameOrNid === "number")
        validateInt32(nameOrNid, "nameOrNid");
      var keyLength, ivLength;
      if (options !== @undefined) {
        validateObject(options, "options");
        keyLength = options.keyLength;
        if (keyLength !== @undefined)
          validateInt32(keyLength, "keyLength");
        ivLength = options.ivLength;
        if (ivLength !== @undefined)
          validateInt32(ivLength, "ivLength");
      }
      return binding.getCipherInfo(nameOrNid, keyLength, ivLength);
    }

    return {
      Cipher,
      Decipher,
      Cipheriv,
      Decipheriv,
      createCipheriv,
      createDecipheriv,
      createCipher,
      createDecipher,
      getCipherInfo,
      getCiphers: binding.getCiphers,
      getCurves: binding.getCurves,
    };
  }

  return setup
})()({ prepareSecretKey, LazyTransform, linkStreams });

// ---- Diffie-Hellman and ECDH ----

// node:crypto's DiffieHellman, DiffieHellmanGroup and ECDH over the key-agreement handles of the
// digest binding (@lazy(crypto_digest_binding)).
var keyAgreementApi = (function () {
  var binding = @lazy(crypto_digest_binding);
  var validators = require("internal:validators");
  var validateString = validators.validateString;
  var validateInt32 = validators.validateInt32;
  var ObjectDefineProperty = Object.defineProperty;
  var isView = ArrayBuffer.isView;
  var kHandle = Symbol("kHandle");

  function isAnyArrayBuffer(value) {
    return value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer);
  }

  function codeError(ErrorClass, code, message) {
    var error = new ErrorClass(message);
    ObjectDefineProperty(error, "code", { __proto__: null, value: code, writable: true, configurable: true, enumerable: true });
    return error;
  }

  function isKnownEncoding(encoding) {
    return typeof encoding === "string" && (encoding === "buffer" || Buffer.isEncoding(encoding));
  }

  // A key or other byte argument: a view as it is, a string in `encoding` (UTF-8 when absent).
  function dataArgument(value, name, encoding) {
    if (isView(value))
      return value;
    if (typeof value === "string") {
      if (!encoding || encoding === "buffer")
        return Buffer.from(value, "utf8");
      if (!isKnownEncoding(encoding))
        throw @makeErrorWithCode(ERR_UNKNOWN_ENCODING, encoding);
      if (`${encoding}`.toLowerCase() === "hex" && value.length % 2 !== 0)
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", encoding, "is invalid for data of length " + value.length);
      return Buffer.from(value, encoding);
    }
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string or an instance of Buffer, TypedArray, or DataView", value);
  }

  function encodeResult(bytes, encoding) {
    if (typeof encoding === "string" && encoding !== "buffer" && Buffer.isEncoding(encoding))
      return bytes.toString(encoding);
    return bytes;
  }

  var sizeOrKeyTypes = "number, string, ArrayBuffer, Buffer, TypedArray, or DataView";

  // ---- DiffieHellman ----

  // Read anew each time: the library checks the parameters on every read.
  function defineVerifyError(self, handle) {
    ObjectDefineProperty(self, "verifyError", {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get: function () {
        return binding.dhVerifyError(handle);
      },
    });
  }

  function initDiffieHellman(self, argumentCount, sizeOrKey, keyEncoding, generator, genEncoding) {
    if (argumentCount === 0 || (typeof sizeOrKey !== "number" && typeof sizeOrKey !== "string" && !isView(sizeOrKey) && !isAnyArrayBuffer(sizeOrKey)))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "sizeOrKey", sizeOrKeyTypes, sizeOrKey);
    if (typeof sizeOrKey === "number")
      validateInt32(sizeOrKey, "sizeOrKey");
    if (argumentCount === 1) {
      generator = 2;
      keyEncoding = @undefined;
    } else if (keyEncoding && !isKnownEncoding(keyEncoding)) {
      genEncoding = generator;
      generator = keyEncoding;
      keyEncoding = @undefined;
    }
    if (!generator) {
      generator = 2;
    } else if (typeof generator === "number") {
      validateInt32(generator, "generator");
    } else if (typeof generator !== "string" && !isView(generator) && !isAnyArrayBuffer(generator)) {
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "generator", sizeOrKeyTypes, generator);
    }
    var handle;
    if (typeof sizeOrKey === "number") {
      if (sizeOrKey >= 2 && typeof generator !== "number")
        throw codeError(TypeError, "ERR_INVALID_ARG_TYPE", "Second argument must be an int32");
      handle = binding.dhNewSize(sizeOrKey, typeof generator === "number" ? generator : 2);
    } else {
      var prime;
      if (typeof sizeOrKey === "string")
        prime = Buffer.from(sizeOrKey, keyEncoding && keyEncoding !== "buffer" ? keyEncoding : "utf8");
      else
        prime = isAnyArrayBuffer(sizeOrKey) ? new Uint8Array(sizeOrKey) : sizeOrKey;
      if (typeof generator === "string")
        generator = dataArgument(generator, "generator", genEncoding);
      else if (isAnyArrayBuffer(generator))
        generator = new Uint8Array(generator);
      handle = binding.dhNewPrime(prime, generator);
    }
    self[kHandle] = handle;
    defineVerifyError(self, handle);
  }

  var DiffieHellman = @functionFromText("init", "return function DiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding) { if (!new.target) return new DiffieHellman(...arguments); init(this, arguments.length, sizeOrKey, keyEncoding, generator, genEncoding); };")(initDiffieHellman);

  function initGroup(self, name) {
    validateString(name, "group name");
    var handle = binding.dhNewGroup(name);
    self[kHandle] = handle;
    defineVerifyError(self, handle);
  }

  var DiffieHellmanGroup = @functionFromText("init", "return function DiffieHellmanGroup(name) { if (!new.target) return new DiffieHellmanGroup(name); init(this, name); };")(initGroup);

  function receiverCheck(self, Class, className, method) {
    if (!(self instanceof Class) || self[kHandle] === @undefined)
      throw codeError(TypeError, "ERR_INVALID_THIS", "Can only call " + className + "." + method + " on instances of " + className);
  }

  function defineDhMethods(Class, className, withSetters) {
    var methods = {
      generateKeys(encoding) {
        receiverCheck(this, Class, className, "generateKeys");
        return encodeResult(binding.dhGenerateKeys(this[kHandle]), encoding);
      },
      computeSecret(key, inputEncoding, outputEncoding) {
        receiverCheck(this, Class, className, "computeSecret");
        return encodeResult(binding.dhComputeSecret(this[kHandle], dataArgument(key, "key", inputEncoding)), outputEncoding);
      },
      getPrime(encoding) {
        receiverCheck(this, Class, className, "getPrime");
        return encodeResult(binding.dhGet(this[kHandle], 0), encoding);
      },
      getGenerator(encoding) {
        receiverCheck(this, Class, className, "getGenerator");
        return encodeResult(binding.dhGet(this[kHandle], 1), encoding);
      },
      getPublicKey(encoding) {
        receiverCheck(this, Class, className, "getPublicKey");
        return encodeResult(binding.dhGet(this[kHandle], 2), encoding);
      },
      getPrivateKey(encoding) {
        receiverCheck(this, Class, className, "getPrivateKey");
        return encodeResult(binding.dhGet(this[kHandle], 3), encoding);
      },
    };
    if (withSetters) {
      methods.setPublicKey = function setPublicKey(key, encoding) {
        receiverCheck(this, Class, className, "setPublicKey");
        binding.dhSet(this[kHandle], 2, dataArgument(key, "key", encoding));
        return this;
      };
      methods.setPrivateKey = function setPrivateKey(key, encoding) {
        receiverCheck(this, Class, className, "setPrivateKey");
        binding.dhSet(this[kHandle], 3, dataArgument(key, "key", encoding));
        return this;
      };
    }
    for (var name in methods)
      ObjectDefineProperty(Class.prototype, name, { __proto__: null, value: methods[name], writable: true, configurable: true, enumerable: true });
  }

  defineDhMethods(DiffieHellman, "DiffieHellman", true);
  defineDhMethods(DiffieHellmanGroup, "DiffieHellmanGroup", false);

  function createDiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding) {
    return new DiffieHellman(...arguments);
  }

  function getDiffieHellman(groupName) {
    return new DiffieHellmanGroup(groupName);
  }

  // ---- ECDH ----

  function pointForm(format) {
    if (!format)
      return 4;
    var text = `${format}`;
    if (text === "compressed")
      return 2;
    if (text === "uncompressed")
      return 4;
    if (text === "hybrid")
      return 6;
    throw codeError(TypeError, "ERR_CRYPTO_ECDH_INVALID_FORMAT", "Invalid ECDH format: " + text);
  }

  function missingKey(method) {
    return codeError(TypeError, "ERR_MISSING_ARGS", "ECDH.prototype." + method + " requires a key argument");
  }

  function initEcdh(self, curve) {
    validateString(curve, "curve");
    self[kHandle] = binding.ecdhNew(curve);
  }

  var ECDH = @functionFromText("init", "return function ECDH(curve) { if (!new.target) return new ECDH(curve); init(this, curve); };")(initEcdh);

  var ecdhMethods = {
    generateKeys(encoding, format) {
      receiverCheck(this, ECDH, "ECDH", "generateKeys");
      binding.ecdhGenerateKeys(this[kHandle]);
      return this.getPublicKey(encoding, format);
    },
    getPublicKey(encoding, format) {
      receiverCheck(this, ECDH, "ECDH", "getPublicKey");
      var form = pointForm(format);
      return encodeResult(binding.ecdhGetPublicKey(this[kHandle], form), encoding);
    },
    getPrivateKey(encoding) {
      receiverCheck(this, ECDH, "ECDH", "getPrivateKey");
      return encodeResult(binding.ecdhGetPrivateKey(this[kHandle]), encoding);
    },
    setPublicKey(key, encoding) {
      receiverCheck(this, ECDH, "ECDH", "setPublicKey");
      if (arguments.length === 0)
        throw missingKey("setPublicKey");
      binding.ecdhSetPublicKey(this[kHandle], dataArgument(key, "key", encoding));
      return this;
    },
    setPrivateKey(key, encoding) {
      receiverCheck(this, ECDH, "ECDH", "setPrivateKey");
      if (arguments.length === 0)
        throw missingKey("setPrivateKey");
      binding.ecdhSetPrivateKey(this[kHandle], dataArgument(key, "key", encoding));
      return this;
    },
    computeSecret(key, inputEncoding, outputEncoding) {
      receiverCheck(this, ECDH, "ECDH", "computeSecret");
      if (arguments.length === 0)
        throw missingKey("computeSecret");
      return encodeResult(binding.ecdhComputeSecret(this[kHandle], dataArgument(key, "key", inputEncoding)), outputEncoding);
    },
  };

  for (var ecdhName in ecdhMethods)
    ObjectDefineProperty(ECDH.prototype, ecdhName, { __proto__: null, value: ecdhMethods[ecdhName], writable: true, configurable: true, enumerable: true });

  ObjectDefineProperty(ECDH, "convertKey", {
    __proto__: null,
    writable: true,
    configurable: true,
    enumerable: true,
    value: function convertKey(key, curve, inputEncoding, outputEncoding, format) {
      validateString(curve, "curve");
      var bytes = dataArgument(key, "key", inputEncoding);
      var form = pointForm(format);
      return encodeResult(binding.ecdhConvertKey(bytes, curve, form), outputEncoding);
    },
  });

  function createECDH(curve) {
    return new ECDH(curve);
  }

  return {
    DiffieHellman,
    DiffieHellmanGroup,
    ECDH,
    createDiffieHellman,
    createDiffieHellmanGroup: getDiffieHellman,
    getDiffieHellman,
    createECDH,
  }
})();

// ---- primes ----

// checkPrime and generatePrime over the digest binding's prime functions (@lazy(crypto_digest_binding)); the
// asynchronous forms run on the worker pool.
var primeApi = (function () {
  var binding = @lazy(crypto_digest_binding);
  var validateInt32 = validators.validateInt32;
  var validateBoolean = validators.validateBoolean;

  function rangeError(message) {
    var error = new RangeError(message);
    ObjectDefineProperty(error, "code", { __proto__: null, value: "ERR_OUT_OF_RANGE", writable: true, configurable: true, enumerable: true });
    return error;
  }

  // A non-negative BigInt's magnitude, big-endian.
  function bigIntBytes(value, name) {
    if (value < 0n)
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, ">= 0", value);
    var hex = value.toString(16);
    return Buffer.from(hex.length % 2 ? "0" + hex : hex, "hex");
  }

  function candidateBytes(candidate) {
    if (typeof candidate === "bigint")
      return bigIntBytes(candidate, "candidate");
    if (isView(candidate))
      return candidate;
    if (isAnyArrayBuffer(candidate))
      return new Uint8Array(candidate);
    if (typeof candidate === "string")
      return Buffer.from(candidate, "utf8");
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "candidate", "string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView", candidate);
  }

  function checksOf(options) {
    if (options === @undefined)
      return 0;
    validateObject(options, "options");
    var checks = options.checks;
    if (checks === @undefined)
      return 0;
    validateInt32(checks, "options.checks", 0);
    return checks;
  }

  function checkPrimeSync(candidate, options) {
    var bytes = candidateBytes(candidate);
    return binding.primeCheck(bytes, checksOf(options));
  }

  function checkPrime(candidate, options, callback) {
    var bytes = candidateBytes(candidate);
    if (typeof options === "function") {
      callback = options;
      options = @undefined;
    }
    validateFunction(callback, "callback");
    binding.primeCheck(bytes, checksOf(options), callback);
  }

  function numberOption(value, name) {
    if (value === @undefined)
      return @undefined;
    if (typeof value === "bigint")
      return bigIntBytes(value, name);
    if (isView(value))
      return value;
    if (isAnyArrayBuffer(value))
      return new Uint8Array(value);
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "ArrayBuffer, Buffer, TypedArray, DataView, or bigint", value);
  }

  // The bit length of a big-endian number.
  function bitLength(bytes) {
    for (var i = 0; i < bytes.length; i++) {
      if (bytes[i])
        return (bytes.length - i - 1) * 8 + (32 - Math.clz32(bytes[i]));
    }
    return 0;
  }

  // Compares big-endian numbers of any lengths.
  function compareNumbers(a, b) {
    var x = BigInt("0x0" + Buffer.from(a.buffer, a.byteOffset, a.byteLength).toString("hex"));
    var y = BigInt("0x0" + Buffer.from(b.buffer, b.byteOffset, b.byteLength).toString("hex"));
    return x < y ? -1 : x > y ? 1 : 0;
  }

  function generationArguments(size, options) {
    var safe = false, bigint = false, add, rem;
    if (options !== @undefined) {
      validateObject(options, "options");
      var safeOption = options.safe, bigintOption = options.bigint, addOption = options.add, remOption = options.rem;
      if (safeOption !== @undefined) {
        validateBoolean(safeOption, "options.safe");
        safe = safeOption === true;
      }
      if (bigintOption !== @undefined) {
        validateBoolean(bigintOption, "options.bigint");
        bigint = bigintOption === true;
      }
      add = numberOption(addOption, "options.add");
      rem = numberOption(remOption, "options.rem");
      if (add !== @undefined) {
        if (size < bitLength(add))
          throw rangeError("invalid options.add");
        if (rem !== @undefined && compareNumbers(add, rem) <= 0)
          throw rangeError("invalid options.rem");
      }
    }
    return { safe, bigint, add, rem };
  }

  function primeValue(arrayBuffer, bigint) {
    if (!bigint)
      return arrayBuffer;
    return BigInt("0x0" + Buffer.from(arrayBuffer).toString("hex"));
  }

  function generatePrimeSync(size, options) {
    validateInt32(size, "size", 1);
    var a = generationArguments(size, options);
    return primeValue(binding.primeGenerate(size, a.safe, a.add, a.rem), a.bigint);
  }

  function generatePrime(size, options, callback) {
    validateInt32(size, "size", 1);
    if (typeof options === "function") {
      callback = options;
      options = @undefined;
    }
    validateFunction(callback, "callback");
    var a = generationArguments(size, options);
    binding.primeGenerate(size, a.safe, a.add, a.rem, function (error, prime) {
      if (error !== @undefined)
        callback(error);
      else
        callback(@undefined, primeValue(prime, a.bigint));
    });
  }

  return { checkPrime, checkPrimeSync, generatePrime, generatePrimeSync };
})();

// ---- the rest of the module's surface ----

// BoringSSL's version and option bits: it has no bits for the options OpenSSL 1.0 dropped.
var constants = {
  OPENSSL_VERSION_NUMBER: 269488255,
  SSL_OP_ALL: 0, SSL_OP_ALLOW_NO_DHE_KEX: 0, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION: 0,
  SSL_OP_CIPHER_SERVER_PREFERENCE: 4194304, SSL_OP_CISCO_ANYCONNECT: 0, SSL_OP_COOKIE_EXCHANGE: 0,
  SSL_OP_CRYPTOPRO_TLSEXT_BUG: 0, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS: 0, SSL_OP_LEGACY_SERVER_CONNECT: 0,
  SSL_OP_NO_COMPRESSION: 0, SSL_OP_NO_ENCRYPT_THEN_MAC: 0, SSL_OP_NO_QUERY_MTU: 4096,
  SSL_OP_NO_RENEGOTIATION: 0, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION: 0, SSL_OP_NO_SSLv2: 0,
  SSL_OP_NO_SSLv3: 0, SSL_OP_NO_TICKET: 16384, SSL_OP_NO_TLSv1: 67108864, SSL_OP_NO_TLSv1_1: 268435456,
  SSL_OP_NO_TLSv1_2: 134217728, SSL_OP_NO_TLSv1_3: 536870912, SSL_OP_PRIORITIZE_CHACHA: 0,
  SSL_OP_TLS_ROLLBACK_BUG: 0, SSL_OP_MICROSOFT_SESS_ID_BUG: 0, SSL_OP_NETSCAPE_CHALLENGE_BUG: 0,
  SSL_OP_NETSCAPE_REUSE_CIPHER_CHANGE_BUG: 0, SSL_OP_SSLREF2_REUSE_CERT_TYPE_BUG: 0, SSL_OP_MICROSOFT_BIG_SSLV3_BUFFER: 0,
  SSL_OP_MSIE_SSLV2_RSA_PADDING: 0, SSL_OP_SSLEAY_080_CLIENT_DH_BUG: 0, SSL_OP_TLS_D5_BUG: 0,
  SSL_OP_TLS_BLOCK_PADDING_BUG: 0, SSL_OP_SINGLE_ECDH_USE: 0, SSL_OP_SINGLE_DH_USE: 0, SSL_OP_EPHEMERAL_RSA: 0,
  SSL_OP_PKCS1_CHECK_1: 0, SSL_OP_PKCS1_CHECK_2: 0, SSL_OP_NETSCAPE_CA_DN_BUG: 0, SSL_OP_NETSCAPE_DEMO_CIPHER_CHANGE_BUG: 0,
  ENGINE_METHOD_RSA: 1, ENGINE_METHOD_DSA: 2, ENGINE_METHOD_DH: 4, ENGINE_METHOD_RAND: 8, ENGINE_METHOD_EC: 2048,
  ENGINE_METHOD_CIPHERS: 64, ENGINE_METHOD_DIGESTS: 128, ENGINE_METHOD_PKEY_METHS: 512,
  ENGINE_METHOD_PKEY_ASN1_METHS: 1024, ENGINE_METHOD_ALL: 65535, ENGINE_METHOD_NONE: 0,
  DH_CHECK_P_NOT_SAFE_PRIME: 2, DH_CHECK_P_NOT_PRIME: 1, DH_UNABLE_TO_CHECK_GENERATOR: 4, DH_NOT_SUITABLE_GENERATOR: 8,
  RSA_PKCS1_PADDING: 1, RSA_NO_PADDING: 3, RSA_PKCS1_OAEP_PADDING: 4, RSA_X931_PADDING: 5, RSA_PKCS1_PSS_PADDING: 6,
  RSA_PSS_SALTLEN_DIGEST: -1, RSA_PSS_SALTLEN_MAX_SIGN: -2, RSA_PSS_SALTLEN_AUTO: -2,
  defaultCoreCipherList: "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:DHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA256:DHE-RSA-AES256-SHA256:HIGH:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA",
  TLS1_VERSION: 769, TLS1_1_VERSION: 770, TLS1_2_VERSION: 771, TLS1_3_VERSION: 772,
  POINT_CONVERSION_COMPRESSED: 2, POINT_CONVERSION_UNCOMPRESSED: 4, POINT_CONVERSION_HYBRID: 6,
};
constants.defaultCipherList = constants.defaultCoreCipherList;

function getFips() {
  return 0;
}

function setFips(value) {
  if (value)
    throw @makeErrorWithCode(ERR_CRYPTO_INITIALIZATION_FAILED, "Cannot set FIPS mode in a non-FIPS build.");
}

// The library has no engine interface, so every engine request fails.
function setEngine(id, flags) {
  throw @makeErrorWithCode(ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED, "Custom engines not supported by BoringSSL");
}

function secureHeapUsed() {
  return { total: 0, used: 0, utilization: 0, min: 0 };
}

var cryptoModule = {
  checkPrime: primeApi.checkPrime,
  checkPrimeSync: primeApi.checkPrimeSync,
  generatePrime: primeApi.generatePrime,
  generatePrimeSync: primeApi.generatePrimeSync,
  Cipher: cipherApi.Cipher,
  Decipher: cipherApi.Decipher,
  Cipheriv: cipherApi.Cipheriv,
  Decipheriv: cipherApi.Decipheriv,
  createCipheriv: cipherApi.createCipheriv,
  createDecipheriv: cipherApi.createDecipheriv,
  getCipherInfo: cipherApi.getCipherInfo,
  getCiphers: cipherApi.getCiphers,
  getCurves: cipherApi.getCurves,
  DiffieHellman: keyAgreementApi.DiffieHellman,
  DiffieHellmanGroup: keyAgreementApi.DiffieHellmanGroup,
  ECDH: keyAgreementApi.ECDH,
  createDiffieHellman: keyAgreementApi.createDiffieHellman,
  createDiffieHellmanGroup: keyAgreementApi.createDiffieHellmanGroup,
  getDiffieHellman: keyAgreementApi.getDiffieHellman,
  createECDH: keyAgreementApi.createECDH,
  createHash,
  createHmac,
  createSecretKey: keys.createSecretKey,
  createPublicKey: keys.createPublicKey,
  createPrivateKey: keys.createPrivateKey,
  generateKeyPair: keys.generateKeyPair,
  generateKeyPairSync: keys.generateKeyPairSync,
  generateKey: keys.generateKey,
  generateKeySync: keys.generateKeySync,
  createSign: keys.createSign,
  createVerify: keys.createVerify,
  sign: keys.sign,
  verify: keys.verify,
  publicEncrypt: keys.publicEncrypt,
  privateDecrypt: keys.privateDecrypt,
  privateEncrypt: keys.privateEncrypt,
  publicDecrypt: keys.publicDecrypt,
  diffieHellman: keys.diffieHellman,
  Sign: keys.Sign,
  Verify: keys.Verify,
  X509Certificate: keys.X509Certificate,
  Certificate: keys.Certificate,
  getHashes,
  hash,
  hkdf,
  hkdfSync,
  pbkdf2,
  pbkdf2Sync,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  randomUUID,
  scrypt,
  scryptSync,
  timingSafeEqual,
  getFips,
  setFips,
  setEngine,
  secureHeapUsed,
  constants,
  KeyObject,
  webcrypto: crypto,
  subtle,
  getRandomValues(array) {
    return crypto.getRandomValues(array);
  },
};

for (var [streamClassName, streamClass] of [["Hash", Hash], ["Hmac", Hmac]]) {
  (function (name, value) {
    ObjectDefineProperty(cryptoModule, name, {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get() {
        linkStreams();
        return value;
      },
      set(replacement) {
        ObjectDefineProperty(cryptoModule, name, { __proto__: null, value: replacement, writable: true, enumerable: true, configurable: true });
      },
    });
  })(streamClassName, streamClass);
}

// The global CryptoKey class and the namespace's hasher classes, for the native getters of the
// globals and of Kiv's members (the module itself has no such members).
cryptoModule.@CryptoKey = CryptoKey;
cryptoModule.@kivHashers = namespaceHashers;
// The clone reader's way back to key objects, CryptoKeys and certificates.
cryptoModule.@kivStructuredClone = keys.reviveCloned;

function pendingDeprecation() {
  if (process.env.NODE_PENDING_DEPRECATION === "1")
    return true;
  var argv = (process.execArgv || []).concat((process.env.NODE_OPTIONS || "").split(" "));
  return argv.indexOf("--pending-deprecation") !== -1;
}

// The old names of randomBytes warn once (DEP0115) under --pending-deprecation; the choice is made
// on first read, as node makes it.
function randomBytesAlias(name) {
  return {
    __proto__: null,
    enumerable: false,
    configurable: true,
    get() {
      var value = pendingDeprecation() ? require("node:util").deprecate(randomBytes, `crypto.${name} is deprecated.`, "DEP0115") : randomBytes;
      ObjectDefineProperty(this, name, { __proto__: null, enumerable: false, configurable: true, writable: true, value });
      return value;
    },
    set(value) {
      ObjectDefineProperty(this, name, { __proto__: null, enumerable: false, configurable: true, writable: true, value });
    },
  };
}

// Hidden and fixed, as node 20 keeps them.
ObjectDefineProperty(cryptoModule, "createCipher", { __proto__: null, value: cipherApi.createCipher });
ObjectDefineProperty(cryptoModule, "createDecipher", { __proto__: null, value: cipherApi.createDecipher });

for (var oldName of ["pseudoRandomBytes", "prng", "rng"])
  ObjectDefineProperty(cryptoModule, oldName, randomBytesAlias(oldName));

ObjectDefineProperty(cryptoModule, "fips", {
  __proto__: null,
  enumerable: false,
  configurable: true,
  get: getFips,
  set: setFips,
});

export default cryptoModule
