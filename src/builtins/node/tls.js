// node:tls: TLSSocket and Server as node:net's Socket and Server whose native sockets run TLS
// (the socket layer's BoringSSL), connect and createServer, secure contexts and the server
// identity check.
var net = require("node:net");
var { isIP } = require("internal:net/isIP");
var { validateString, validateFunction, validateObject, validateInt32, validateNumber, validateUint32, validateBuffer, validateBoolean } = require("internal:validators");
var { nodeError } = require("internal:errors");

var ObjectSetPrototypeOf = Object.setPrototypeOf;
var ObjectDefineProperty = Object.defineProperty;
var ObjectCreate = Object.create;
var kTLS = Symbol.for("::kivtls::");
var kSecureContext = Symbol("kSecureContext");

var tls13Ciphers = "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
var getDefaultCiphersNative = @lazy(get_default_ciphers);
var setDefaultCiphersNative = @lazy(set_default_ciphers);

// The cipher names a list may hold.
var cipherNames;
function knownCipherNames() {
  cipherNames ??= new Set([
  "EXP1024-RC4-MD5",
  "EXP1024-RC2-CBC-MD5",
  "EXP1024-DES-CBC-SHA",
  "EXP1024-DHE-DSS-DES-CBC-SHA",
  "EXP1024-RC4-SHA",
  "EXP1024-DHE-DSS-RC4-SHA",
  "DHE-DSS-RC4-SHA",
  "AES128-SHA",
  "DH-DSS-AES128-SHA",
  "DH-RSA-AES128-SHA",
  "DHE-DSS-AES128-SHA",
  "DHE-RSA-AES128-SHA",
  "ADH-AES128-SHA",
  "AES256-SHA",
  "DH-DSS-AES256-SHA",
  "DH-RSA-AES256-SHA",
  "DHE-DSS-AES256-SHA",
  "DHE-RSA-AES256-SHA",
  "ADH-AES256-SHA",
  "ECDH-ECDSA-NULL-SHA",
  "ECDH-ECDSA-RC4-SHA",
  "ECDH-ECDSA-DES-CBC3-SHA",
  "ECDH-ECDSA-AES128-SHA",
  "ECDH-ECDSA-AES256-SHA",
  "ECDHE-ECDSA-NULL-SHA",
  "ECDHE-ECDSA-RC4-SHA",
  "ECDHE-ECDSA-DES-CBC3-SHA",
  "ECDHE-ECDSA-AES128-SHA",
  "ECDHE-ECDSA-AES256-SHA",
  "ECDH-RSA-NULL-SHA",
  "ECDH-RSA-RC4-SHA",
  "ECDH-RSA-DES-CBC3-SHA",
  "ECDH-RSA-AES128-SHA",
  "ECDH-RSA-AES256-SHA",
  "ECDHE-RSA-NULL-SHA",
  "ECDHE-RSA-RC4-SHA",
  "ECDHE-RSA-DES-CBC3-SHA",
  "ECDHE-RSA-AES128-SHA",
  "ECDHE-RSA-AES256-SHA",
  "ECDHE-RSA-AES128-SHA256",
  "AECDH-NULL-SHA",
  "AECDH-RC4-SHA",
  "AECDH-DES-CBC3-SHA",
  "AECDH-AES128-SHA",
  "AECDH-AES256-SHA",
  "PSK-RC4-SHA",
  "PSK-3DES-EDE-CBC-SHA",
  "PSK-AES128-CBC-SHA",
  "PSK-AES256-CBC-SHA",
  "ECDHE-PSK-AES128-CBC-SHA",
  "ECDHE-PSK-AES256-CBC-SHA",
  "SRP-3DES-EDE-CBC-SHA",
  "SRP-RSA-3DES-EDE-CBC-SHA",
  "SRP-DSS-3DES-EDE-CBC-SHA",
  "SRP-AES-128-CBC-SHA",
  "SRP-RSA-AES-128-CBC-SHA",
  "SRP-DSS-AES-128-CBC-SHA",
  "SRP-AES-256-CBC-SHA",
  "SRP-RSA-AES-256-CBC-SHA",
  "SRP-DSS-AES-256-CBC-SHA",
  "CAMELLIA128-SHA",
  "DH-DSS-CAMELLIA128-SHA",
  "DH-RSA-CAMELLIA128-SHA",
  "DHE-DSS-CAMELLIA128-SHA",
  "DHE-RSA-CAMELLIA128-SHA",
  "ADH-CAMELLIA128-SHA",
  "CAMELLIA256-SHA",
  "DH-DSS-CAMELLIA256-SHA",
  "DH-RSA-CAMELLIA256-SHA",
  "DHE-DSS-CAMELLIA256-SHA",
  "DHE-RSA-CAMELLIA256-SHA",
  "ADH-CAMELLIA256-SHA",
  "SEED-SHA",
  "DH-DSS-SEED-SHA",
  "DH-RSA-SEED-SHA",
  "DHE-DSS-SEED-SHA",
  "DHE-RSA-SEED-SHA",
  "ADH-SEED-SHA",
  "NULL-SHA256",
  "AES128-SHA256",
  "AES256-SHA256",
  "DH-DSS-AES128-SHA256",
  "DH-RSA-AES128-SHA256",
  "DHE-DSS-AES128-SHA256",
  "DHE-RSA-AES128-SHA256",
  "DH-DSS-AES256-SHA256",
  "DH-RSA-AES256-SHA256",
  "DHE-DSS-AES256-SHA256",
  "DHE-RSA-AES256-SHA256",
  "ADH-AES128-SHA256",
  "ADH-AES256-SHA256",
  "AES128-GCM-SHA256",
  "AES256-GCM-SHA384",
  "DHE-RSA-AES128-GCM-SHA256",
  "DHE-RSA-AES256-GCM-SHA384",
  "DH-RSA-AES128-GCM-SHA256",
  "DH-RSA-AES256-GCM-SHA384",
  "DHE-DSS-AES128-GCM-SHA256",
  "DHE-DSS-AES256-GCM-SHA384",
  "DH-DSS-AES128-GCM-SHA256",
  "DH-DSS-AES256-GCM-SHA384",
  "ADH-AES128-GCM-SHA256",
  "ADH-AES256-GCM-SHA384",
  "ECDHE-ECDSA-AES128-SHA256",
  "ECDHE-ECDSA-AES256-SHA384",
  "ECDH-ECDSA-AES128-SHA256",
  "ECDH-ECDSA-AES256-SHA384",
  "ECDHE-RSA-AES128-SHA256",
  "ECDHE-RSA-AES256-SHA384",
  "ECDH-RSA-AES128-SHA256",
  "ECDH-RSA-AES256-SHA384",
  "ECDHE-ECDSA-AES128-GCM-SHA256",
  "ECDHE-ECDSA-AES256-GCM-SHA384",
  "ECDH-ECDSA-AES128-GCM-SHA256",
  "ECDH-ECDSA-AES256-GCM-SHA384",
  "ECDHE-RSA-AES128-GCM-SHA256",
  "ECDHE-RSA-AES256-GCM-SHA384",
  "ECDH-RSA-AES128-GCM-SHA256",
  "ECDH-RSA-AES256-GCM-SHA384",
  "ECDHE-RSA-CHACHA20-POLY1305",
  "ECDHE-ECDSA-CHACHA20-POLY1305",
  "ECDHE-PSK-CHACHA20-POLY1305",
  "TLS_AES_128_GCM_SHA256",
  "TLS_AES_256_GCM_SHA384",
  "TLS_CHACHA20_POLY1305_SHA256",
  "HIGH",
  "!aNULL",
  "!eNULL",
  "!EXPORT",
  "!DES",
  "!RC4",
  "!MD5",
  "!PSK",
  "!SRP",
  "!CAMELLIA"]);
  return cipherNames;
}

// The library's keywords, groups and operators pass too: "ALL", "DEFAULT", "!MD5", "PSK+HIGH",
// "ALL@SECLEVEL=0".
var cipherKeywords = new Set(["ALL", "DEFAULT", "COMPLEMENTOFALL", "COMPLEMENTOFDEFAULT", "HIGH", "MEDIUM", "LOW", "NULL",
  "aNULL", "eNULL", "PSK", "SRP", "RSA", "kRSA", "aRSA", "ECDHE", "EECDH", "kEECDH", "ECDH", "ECDSA", "aECDSA", "DHE", "EDH",
  "kDHE", "kEDH", "DH", "DSS", "aDSS", "AES", "AES128", "AES256", "AESGCM", "CHACHA20", "SHA", "SHA1", "SHA256", "SHA384",
  "TLSv1", "TLSv1.2", "TLSv1.0", "SSLv3", "3DES", "DES", "RC4", "MD5", "EXPORT", "CAMELLIA", "SEED", "IDEA", "kPSK", "aPSK",
  "kECDHEPSK", "ECDHEPSK", "FIPS", "SUITEB128", "SUITEB192",
  // Names of node's own default list and TLS 1.3 suites missing from the table above.
  "DHE-RSA-AES256-SHA384", "ECDHE-RSA-AES256-SHA256", "TLS_AES_128_CCM_SHA256", "TLS_AES_128_CCM_8_SHA256",
  "ECDHE-PSK-AES128-CBC-SHA256", "ECDHE-PSK-AES256-CBC-SHA384", "PSK-AES128-CBC-SHA256", "PSK-AES128-GCM-SHA256",
  "PSK-AES256-CBC-SHA384", "PSK-AES256-GCM-SHA384", "PSK-CHACHA20-POLY1305", "RSA-PSK-AES128-CBC-SHA",
  "RSA-PSK-AES128-CBC-SHA256", "RSA-PSK-AES128-GCM-SHA256", "RSA-PSK-AES256-CBC-SHA", "RSA-PSK-AES256-CBC-SHA384",
  "RSA-PSK-AES256-GCM-SHA384", "RSA-PSK-CHACHA20-POLY1305"]);
function knownCipherPart(part, known) {
  return known.has(part) || known.has("!" + part) || cipherKeywords.has(part);
}

function validateCiphers(ciphers, name) {
  validateString(ciphers, name);
  var known = knownCipherNames();
  for (var entry of ciphers.split(":")) {
    if (entry === "" || entry[0] === "@")
      continue;
    if (known.has(entry))
      continue;
    var bare = entry.replace(/^[!+-]/, "").replace(/@.*$/, "");
    if (bare === "" || bare.split("+").every((part) => knownCipherPart(part, known)))
      continue;
    throw nodeError(Error, "ERR_SSL_NO_CIPHER_MATCH", "error:0A0000B9:SSL routines::no cipher match",
      { library: "SSL routines", reason: "no cipher match" });
  }
}

function defaultCiphers() {
  var native = getDefaultCiphersNative();
  return native ? tls13Ciphers + ":" + native : tls13Ciphers;
}

// The TLS 1.2 part of a tls.DEFAULT_CIPHERS the program set, or null while it set none.
var assignedDefaultCiphers = null;

function setDefaultCiphers(value) {
  validateCiphers(value, "value");
  var list = value.split(":").filter((name) => !name.startsWith("TLS_")).join(":");
  setDefaultCiphersNative(list);
  assignedDefaultCiphers = list;
}

var rootCertificatesList;
// node's bundled PEM texts end with their END line, no line break after it.
function bundledRoots() {
  return rootCertificatesList ??= Object.freeze(@lazy(get_bundled_root_certificates)().map((pem) => pem.trimEnd()));
}
var caCertificates = { __proto__: null };
function getCACertificates(type = "default") {
  validateString(type, "type");
  var cached = caCertificates[type];
  if (cached)
    return cached;
  var list;
  switch (type) {
  case "bundled":
    list = bundledRoots();
    break;
  case "system":
    list = @lazy(get_system_ca_certificates)();
    break;
  case "extra":
    list = @lazy(get_extra_ca_certificates)();
    break;
  case "default": {
    var all = [...getCACertificates("bundled")];
    if (process.env.NODE_USE_SYSTEM_CA === "1")
      all.push(...getCACertificates("system"));
    if (process.env.NODE_EXTRA_CA_CERTS)
      all.push(...getCACertificates("extra"));
    list = Object.freeze(all);
    break;
  }
  default:
    throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", `The argument 'type' must be one of: 'default', 'system', 'bundled', 'extra'. Received '${type}'`);
  }
  caCertificates[type] = list;
  return list;
}

// The default of rejectUnauthorized: NODE_TLS_REJECT_UNAUTHORIZED=0 turns checking off, with a
// warning at the first connect, as in node.
var warnedAllowUnauthorized = false;
function defaultRejectUnauthorized() {
  var allow = process.env.NODE_TLS_REJECT_UNAUTHORIZED === "0";
  if (allow && !warnedAllowUnauthorized) {
    warnedAllowUnauthorized = true;
    process.emitWarning("Setting the NODE_TLS_REJECT_UNAUTHORIZED environment variable to '0' makes TLS connections and HTTPS requests insecure by disabling certificate verification.");
  }
  return !allow;
}

class SecureContext {
  constructor(options) {
    this.context = options;
  }
}

// What node shows as a SecureContext's native context (`context.context`): here the material the
// connections' contexts are made from, which addCACert extends.
class NativeSecureContext {
  #material;
  constructor(material) {
    this.#material = material;
  }
  // Methods taken off the object and called on another one fail as node's native ones do.
  static #of(receiver) {
    if (receiver === null || typeof receiver !== "object" || !(#material in receiver))
      throw new TypeError("Illegal invocation");
    return receiver.#material;
  }
  get _external() {
    return NativeSecureContext.#of(this);
  }
  addCACert(cert) {
    var material = NativeSecureContext.#of(this);
    if (typeof cert !== "string" && !ArrayBuffer.isView(cert))
      throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "The \"cert\" argument must be of type string or an instance of Buffer, TypedArray, or DataView." + describeReceived(cert));
    var list = material.ca === @undefined || material.ca === null ? [] : Array.isArray(material.ca) ? [...material.ca] : [material.ca];
    list.push(cert);
    material.ca = list;
  }
  // From now on each session ticket's keys come from onticketkeycallback(name, iv, encrypting),
  // read when a ticket is made or opened; a server reads this as it starts listening.
  // SSL_OP_* bits added to those of the connections made from now on.
  setOptions(options) {
    var material = NativeSecureContext.#of(this);
    if (typeof options !== "number")
      throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "The \"options\" argument must be of type number." + describeReceived(options));
    material.secureOptions = ((material.secureOptions ?? 0) | options) >>> 0;
  }
  enableTicketKeyCallback() {
    NativeSecureContext.#of(this).ticketKeyCallback = (name, iv, encrypting) => {
      var callback = this.onticketkeycallback;
      return typeof callback === "function" ? callback.@call(this, name, iv, encrypting) : @undefined;
    };
  }
}

// A server's own context, as node keeps it in `server._sharedCreds`.
function sharedCredentialsOf(material) {
  var context = new SecureContext(@undefined);
  context.context = new NativeSecureContext(material);
  context[kSecureContext] = material;
  // Where Kiv sockets' upgradeTLS finds it.
  context.@secureContextMaterial = material;
  return context;
}

function createSecureContext(options) {
  // Any falsy value stands for no options, as in node.
  if (!options)
    options = {};
  validateObject(options, "options");
  if (options.ciphers !== @undefined)
    validateCiphers(options.ciphers, "options.ciphers");
  validateContextOptions(options);
  validateEngines(options);
  var context = new SecureContext(@undefined);
  var material = {};
  copyMaterial(options, material);
  Object.assign(material, versionBounds(options));
  checkContext(material, false);
  context.context = new NativeSecureContext(material);
  context[kSecureContext] = material;
  // Where Kiv sockets' upgradeTLS finds it.
  context.@secureContextMaterial = material;
  return context;
}

// Builds the native context of TLS material once, so what the library refuses throws here, as
// node's contexts are made at once. The extra authorities load with the first context, and their
// warning with them.
var checkSecureContextNative = @lazy(check_secure_context);
var extraAuthoritiesLoaded = false;
function checkContext(material, isServer) {
  if (!extraAuthoritiesLoaded) {
    extraAuthoritiesLoaded = true;
    if (process.env.NODE_EXTRA_CA_CERTS)
      getCACertificates("extra");
  }
  checkSecureContextNative(material, isServer);
}

// node's checks of keys, certificates and authorities: strings or byte views, one or a list (a
// falsy option is none); Kiv.file Blobs are taken too.
function validateKeyOrCert(name, value) {
  if (typeof value !== "string" && !ArrayBuffer.isView(value) && !(value instanceof Blob))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string or an instance of Buffer, TypedArray, or DataView", value);
}

function validateMaterial(options) {
  for (var name of ["ca", "cert", "key", "crl"]) {
    var value = options[name];
    // Revocation lists are checked unless absent; an empty text is a list that cannot be read.
    if (name === "crl" ? value === @undefined || value === null : !value)
      continue;
    // Only a list of keys may hold { pem, passphrase } entries; a lone key is the text itself.
    var list = Array.isArray(value);
    for (var item of list ? value : [value])
      validateKeyOrCert("options." + name, list && name === "key" && item && item.pem !== @undefined ? item.pem : item);
  }
}

// A { pem, passphrase } entry of a key list: the native side takes one passphrase for all keys,
// so a key with a passphrase of its own is opened here and handed on unencrypted.
function keyText(entry, sharedPassphrase) {
  var passphrase = entry.passphrase ?? sharedPassphrase;
  if (passphrase === @undefined || passphrase === null)
    return entry.pem;
  return require("node:crypto").createPrivateKey({ key: entry.pem, passphrase }).export({ type: "pkcs8", format: "pem" });
}

// The options the native context is made from.
var SSL_OP_CIPHER_SERVER_PREFERENCE = 0x00400000;
function copyMaterial(options, material) {
  validateMaterial(options);
  for (var key of ["key", "cert", "ca", "crl", "pfx", "passphrase", "ciphers", "requestCert", "ecdhCurve"]) {
    // As in node, a falsy key, certificate or authority is none.
    if (options[key] !== @undefined && (options[key] || (key !== "key" && key !== "cert" && key !== "ca")))
      material[key] = options[key];
  }
  if (Array.isArray(material.key) && material.key.some((item) => item && item.pem !== @undefined))
    material.key = material.key.map((item) => item && item.pem !== @undefined ? keyText(item, options.passphrase) : item);
  if (options.sigalgs !== @undefined) {
    validateString(options.sigalgs, "options.sigalgs");
    if (options.sigalgs === "")
      throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "The property 'options.sigalgs' is invalid. Received ''");
    material.sigalgs = options.sigalgs;
  }
  if (options.secureOptions !== @undefined || options.honorCipherOrder) {
    var secureOptions = options.secureOptions ?? material.secureOptions ?? 0;
    // As in node, the server's preference is added first: what comes of it is a number.
    if (options.honorCipherOrder)
      secureOptions = (secureOptions | SSL_OP_CIPHER_SERVER_PREFERENCE) >>> 0;
    else if (secureOptions)
      validateNumber(secureOptions, "secureOptions");
    material.secureOptions = secureOptions;
  }
  // The default list is read when the context is made, as node reads it: the connection's native
  // context comes later, when the program may have put the default back.
  if (material.ciphers === @undefined && assignedDefaultCiphers)
    material.ciphers = assignedDefaultCiphers;
}

// The checks node makes of the other context options, by their types.
function validateContextOptions(options) {
  var { key, passphrase, ecdhCurve, dhparam, sessionIdContext, clientCertEngine, ticketKeys, sessionTimeout } = options;
  if (key && passphrase !== @undefined && passphrase !== null)
    validateString(passphrase, "options.passphrase");
  if (ecdhCurve !== @undefined) {
    validateString(ecdhCurve, "options.ecdhCurve");
    // The native side takes an empty list for none; node's library refuses it.
    if (ecdhCurve === "")
      throw nodeError(Error, "ERR_CRYPTO_OPERATION_FAILED", "Failed to set ECDH curve");
  }
  if (dhparam !== @undefined)
    validateKeyOrCert("options.dhparam", dhparam);
  if (sessionIdContext !== @undefined)
    validateString(sessionIdContext, "options.sessionIdContext");
  if (clientCertEngine !== @undefined && clientCertEngine !== null && typeof clientCertEngine !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.clientCertEngine", ["string", "null", "undefined"], clientCertEngine);
  if (ticketKeys !== @undefined) {
    validateBuffer(ticketKeys, "options.ticketKeys");
    if (ticketKeys.byteLength !== 48)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.ticketKeys", ticketKeys.byteLength, "must be exactly 48 bytes");
  }
  if (sessionTimeout !== @undefined)
    validateInt32(sessionTimeout, "options.sessionTimeout", 0);
  // Anything else than bytes or a list is no PKCS#12 file the library can load.
  var pfx = options.pfx;
  if (pfx !== @undefined && pfx !== null && typeof pfx !== "string" && !ArrayBuffer.isView(pfx) && !Array.isArray(pfx) && !(pfx instanceof Blob))
    throw nodeError(Error, "ERR_CRYPTO_OPERATION_FAILED", "Unable to load PFX certificate");
}

// Engine-held keys and client certificates: the library here has no engines.
function validateEngines(options) {
  var { privateKeyIdentifier, privateKeyEngine, clientCertEngine } = options;
  if (privateKeyIdentifier !== @undefined) {
    if (privateKeyEngine === @undefined)
      throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "The property 'options.privateKeyEngine' is invalid. Received undefined");
    if (options.key)
      throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", `The property 'options.privateKeyIdentifier' cannot be provided when "key" is provided. Received ${JSON.stringify(privateKeyIdentifier)}`);
    validateString(privateKeyEngine, "options.privateKeyEngine");
    validateString(privateKeyIdentifier, "options.privateKeyIdentifier");
  }
  if (clientCertEngine !== @undefined && clientCertEngine !== null)
    validateString(clientCertEngine, "options.clientCertEngine");
  if (privateKeyIdentifier !== @undefined || (clientCertEngine !== @undefined && clientCertEngine !== null))
    throw nodeError(Error, "ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED", "Custom engines not supported by this OpenSSL");
}

// Protocol versions: names, and the secureProtocol methods that fix both ends.
var protocolVersions = { __proto__: null, "TLSv1": 0x0301, "TLSv1.1": 0x0302, "TLSv1.2": 0x0303, "TLSv1.3": 0x0304 };
var protocolMethods = { __proto__: null, TLSv1_method: ["TLSv1", "TLSv1"], TLSv1_client_method: ["TLSv1", "TLSv1"], TLSv1_server_method: ["TLSv1", "TLSv1"],
  TLSv1_1_method: ["TLSv1.1", "TLSv1.1"], TLSv1_1_client_method: ["TLSv1.1", "TLSv1.1"], TLSv1_1_server_method: ["TLSv1.1", "TLSv1.1"],
  TLSv1_2_method: ["TLSv1.2", "TLSv1.2"], TLSv1_2_client_method: ["TLSv1.2", "TLSv1.2"], TLSv1_2_server_method: ["TLSv1.2", "TLSv1.2"],
  TLS_method: ["TLSv1", "TLSv1.3"], TLS_client_method: ["TLSv1", "TLSv1.3"], TLS_server_method: ["TLSv1", "TLSv1.3"],
  // The old any-version methods stop at TLS 1.2 and start at the default minimum (null).
  SSLv23_method: [null, "TLSv1.2"], SSLv23_client_method: [null, "TLSv1.2"], SSLv23_server_method: [null, "TLSv1.2"] };

function protocolVersion(name, which) {
  // Bounds already worked out (a server's own options handed on).
  if (typeof name === "number" && name >= 0x0301 && name <= 0x0304)
    return name;
  var version = protocolVersions[name];
  if (version === @undefined)
    throw nodeError(TypeError, "ERR_TLS_INVALID_PROTOCOL_VERSION", `${JSON.stringify(name)} is not a valid ${which} TLS protocol version`);
  return version;
}

// The numeric version bounds of options, as the native contexts take them.
function versionBounds(options) {
  var { minVersion, maxVersion, secureProtocol } = options;
  // A method that is no name is none, as node's native context takes it.
  if (typeof secureProtocol === "string") {
    if (minVersion !== @undefined)
      throw nodeError(TypeError, "ERR_TLS_PROTOCOL_VERSION_CONFLICT", `TLS protocol version ${JSON.stringify(minVersion)} conflicts with secureProtocol ${JSON.stringify(secureProtocol)}`);
    if (maxVersion !== @undefined)
      throw nodeError(TypeError, "ERR_TLS_PROTOCOL_VERSION_CONFLICT", `TLS protocol version ${JSON.stringify(maxVersion)} conflicts with secureProtocol ${JSON.stringify(secureProtocol)}`);
    if (/^SSLv[23]_/.test(secureProtocol) && !secureProtocol.startsWith("SSLv23"))
      throw nodeError(Error, "ERR_TLS_INVALID_PROTOCOL_METHOD", "SSLv2 methods disabled".replace("2", secureProtocol[4]));
    var pair = protocolMethods[secureProtocol];
    if (!pair)
      throw nodeError(TypeError, "ERR_TLS_INVALID_PROTOCOL_METHOD", `Unknown method: ${secureProtocol}`);
    return { minVersion: protocolVersion(pair[0] ?? tlsDefaults.DEFAULT_MIN_VERSION, "minimum"), maxVersion: protocolVersions[pair[1]] };
  }
  return {
    minVersion: protocolVersion(minVersion ?? tlsDefaults.DEFAULT_MIN_VERSION, "minimum"),
    maxVersion: protocolVersion(maxVersion ?? tlsDefaults.DEFAULT_MAX_VERSION, "maximum"),
  };
}

// The TLS material of options (a secureContext's, then the options' own). A connection given a
// secureContext uses it alone (`ownContext`), as in node.
function tlsMaterial(options, ownContext) {
  var material = {};
  var context = options.secureContext;
  if (context && !context[kSecureContext])
    throw nodeError(TypeError, "ERR_TLS_INVALID_CONTEXT", "context must be a SecureContext");
  if (context)
    Object.assign(material, context[kSecureContext]);
  if (ownContext && context)
    return material;
  validateContextOptions(options);
  validateEngines(options);
  copyMaterial(options, material);
  if (!context || options.minVersion !== @undefined || options.maxVersion !== @undefined || options.secureProtocol !== @undefined)
    Object.assign(material, versionBounds(options));
  if (material.ciphers !== @undefined)
    validateCiphers(material.ciphers, "options.ciphers");
  return material;
}

// ALPN names in wire form: each name after its byte length.
function convertProtocols(protocols) {
  var parts = [];
  var total = 0;
  for (var i = 0; i < protocols.length; ++i) {
    var bytes = Buffer.from(protocols[i]);
    if (bytes.length > 255) {
      throw nodeError(RangeError, "ERR_OUT_OF_RANGE",
        `The byte length of the protocol at index ${i} exceeds the maximum length. It must be <= 255. Received ${bytes.length}`);
    }
    parts.push(Buffer.from([bytes.length]), bytes);
    total += 1 + bytes.length;
  }
  return Buffer.concat(parts, total);
}

// The ALPN list, as names or already in wire form, into out.ALPNProtocols as a Buffer of its own.
function convertALPNProtocols(protocols, out) {
  var wire;
  if (Array.isArray(protocols))
    wire = convertProtocols(protocols);
  else if (ArrayBuffer.isView(protocols))
    wire = Buffer.from(new Uint8Array(protocols.buffer, protocols.byteOffset, protocols.byteLength));
  if (wire !== @undefined)
    out.ALPNProtocols = wire;
}

// The ALPN list of options in wire form, or undefined.
function alpnOf(options) {
  var out = {};
  convertALPNProtocols(options.ALPNProtocols, out);
  return out.ALPNProtocols;
}

function TLSSocketInit(socket, options) {
  // A server's accepted connection comes as (options) with its native handle.
  if (options === @undefined && socket && socket.handle) {
    options = socket;
    socket = null;
  }
  options = { ...options };
  var carrier = socket && typeof socket === "object" && typeof socket.on === "function" && typeof socket.write === "function" ? socket : null;
  // An object that is no stream cannot carry the session.
  if (!carrier && socket !== null && socket !== @undefined && !socket.handle)
    throw new TypeError("The socket to wrap must be a stream (a net.Socket or a Duplex)");
  if (carrier)
    options.allowHalfOpen = false;
  var netOptions = carrier ? { ...options, handle: @undefined, fd: @undefined } : options;
  net.Socket.@call(this, netOptions);
  // Without a stream or a handle the socket waits for a connect() of its own, as node's does.
  if (!socket && !options.handle)
    this.connecting = true;
  this.encrypted = true;
  this.authorized = false;
  this.authorizationError = null;
  this.alpnProtocol = null;
  this.servername = null;
  this._secureEstablished = false;
  this._rejectUnauthorized = options.rejectUnauthorized === @undefined ? process.env.NODE_TLS_REJECT_UNAUTHORIZED !== "0" : !!options.rejectUnauthorized;
  this._checkServerIdentity = options.checkServerIdentity;
  this._isServerSide = !!options.isServer || !!options.server;
  this._acceptedByServer = !!(options.handle && options.server);
  this._requestCert = !!options.requestCert;
  if (options.SNICallback !== @undefined && options.SNICallback !== null)
    validateFunction(options.SNICallback, "options.SNICallback");
  if (options.enableTrace !== @undefined)
    validateBoolean(options.enableTrace, "options.enableTrace");
  // A false session asks for none.
  if (options.session !== @undefined && options.session !== null && options.session !== false)
    this._session = typeof options.session === "string" ? Buffer.from(options.session, "latin1") : options.session;
  if (!this._isServerSide) {
    if (this._session && !ArrayBuffer.isView(this._session))
      throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "Session must be a buffer");
    // A list that is neither names nor wire bytes reaches the library as it is, which refuses it.
    var protocols = options.ALPNProtocols;
    if (protocols && !Array.isArray(protocols) && !ArrayBuffer.isView(protocols))
      throw new TypeError("Must give a Buffer as first argument");
  }
  if (carrier) {
    if (options.server)
      this.server = options.server;
    wrapCarrier(this, carrier, options);
  } else if (!socket && !this._isServerSide && !options.handle) {
    // A client socket connected later (socket.connect(port)) runs TLS with these options.
    this[kTLS] = { ...tlsMaterial(options, true), rejectUnauthorized: false, servername: options.servername, ALPNProtocols: alpnOf(options),
      session: this._session };
  }
  // A hint the library refuses fails every connection, as in node.
  var hintOwner = options.server;
  if (this._isServerSide && hintOwner && hintOwner._pskIdentityHint !== @undefined && Buffer.byteLength(hintOwner._pskIdentityHint) > PSK_MAX_IDENTITY_LENGTH) {
    var hintError = nodeError(Error, "ERR_TLS_PSK_SET_IDENTIY_HINT_FAILED", "Failed to set PSK identity hint");
    process.nextTick(() => {
      hintOwner.emit("tlsClientError", hintError, this);
      this.destroy();
    });
  }
  // As in node, a server's connection always has an error listener: an error before the handshake
  // finished (a peer's reset, a bad record) is the server's 'tlsClientError', one after it is the
  // owner's to hear; unheard, neither stops the server.
  if (this._acceptedByServer)
    this.on("error", reportEarlyError);
  // A server's connection that does not finish its handshake in time fails, as in node.
  var handshakeTimeout = options.server ? options.server._handshakeTimeout : options.handshakeTimeout;
  if (handshakeTimeout > 0 && this._isServerSide) {
    this._handshakeTimeout = handshakeTimeout;
    this.setTimeout(handshakeTimeout, handleHandshakeTimeout);
  }
  // Key log lines: a client's when it listens for them, a server connection's when its server does.
  if (this._isServerSide) {
    if (options.server && options.server.listenerCount("keylog") > 0)
      this._handle?.enableKeylog?.();
  } else {
    this.on("newListener", keylogWanted);
  }
}

// A connection that never became secure reports to its server; as in node, errors its listeners
// raise on it (https destroys it with the error) go no further.
function reportClientError(server, error, socket) {
  socket.on("error", ignoreError);
  if (!socket._clientErrorReported) {
    socket._clientErrorReported = true;
    server.emit("tlsClientError", error, socket);
  }
  socket.destroy();
}

function reportEarlyError(error) {
  if (this._cleartextReady || this._clientErrorReported || !this.server)
    return;
  this._clientErrorReported = true;
  this.server.emit("tlsClientError", error, this);
}

function ignoreError() {}

function stopIgnoringErrors() {
  this.removeListener("error", ignoreError);
}

function handleHandshakeTimeout() {
  var error = nodeError(Error, "ERR_TLS_HANDSHAKE_TIMEOUT", "TLS handshake timeout");
  if (this.server && this._acceptedByServer) {
    reportClientError(this.server, error, this);
  } else {
    this.destroy(error);
  }
}

function keylogWanted(event) {
  if (event !== "keylog" || this._keylog)
    return;
  this._keylog = true;
  if (this._handle)
    this._handle.enableKeylog?.();
  else
    this.once("connect", () => this._handle?.enableKeylog?.());
}

// TLS over a script stream (a node:net socket, a stream.Duplex...): the session runs in memory;
// the stream carries its ciphertext.
var netHandlers;
var upgradeDuplexToTLS;

class DuplexHandle {
  constructor(socket, carrier) {
    this.data = socket;
    this.carrier = carrier;
    this.native = null;
    this.startClient = null;
    this.bytesWritten = 0;
    this.pending = [];
    this.pendingBytes = 0;
    // Ciphertext the stream has not written yet.
    this.queued = 0;
    this.secure = false;
    this.blocked = false;
    this.ending = false;
    this.closed = false;
    this.listeners = null;
    // The socket's shutdown request: answered once the stream has ended its side too.
    this.onShutdown = null;
  }
}

// node's handle names the socket over the stream it wraps; http2-wrapper takes the class of that
// wrapper from it when it loads. A stand-in of that class, since this session reads the stream itself.
ObjectDefineProperty(DuplexHandle.prototype, "_parentWrap", {
  __proto__: null,
  get() {
    var carrier = this.carrier;
    if (carrier instanceof net.Socket)
      return carrier;
    var JSStreamSocket = net[Symbol.for("::kivjsstreamsocket::")];
    var wrap = ObjectCreate(JSStreamSocket.prototype);
    wrap.stream = carrier;
    return wrap;
  },
  configurable: true,
});

DuplexHandle.prototype.flushPending = function flushPending() {
  while (this.pending.length > 0 && this.native && !this.closed) {
    var chunk = this.pending.shift();
    this.pendingBytes -= chunk.length;
    this.native.write(chunk);
  }
};

DuplexHandle.prototype.@write = function write(chunk, encoding) {
  var bytes = typeof chunk === "string" ? Buffer.from(chunk, encoding) : chunk;
  this.bytesWritten += bytes.length;
  if (!this.secure || this.pending.length > 0) {
    this.pending.push(bytes);
    this.pendingBytes += bytes.length;
    return false;
  }
  if (this.native && !this.closed)
    this.native.write(bytes);
  return !this.blocked;
};

// The end completes as the stream's own end does (a node:net socket's as I/O), as node's
// shutdown of a wrapped stream: what the turn queued runs before the socket's 'prefinish'.
DuplexHandle.prototype.@end = function end(chunk, encoding, done) {
  this.ending = true;
  this.onShutdown = typeof done === "function" ? done : null;
  if (this.secure)
    this.finish();
  return this.onShutdown ? "pending" : @undefined;
};

DuplexHandle.prototype.shutdownDone = function shutdownDone() {
  var done = this.onShutdown;
  this.onShutdown = null;
  if (done)
    done(this);
};

DuplexHandle.prototype.finish = function finish() {
  if (!this.native || this.closed)
    return;
  this.flushPending();
  this.native.shutdown(false);
  var carrier = this.carrier;
  if (typeof carrier.end === "function" && !carrier.writableEnded)
    carrier.end();
  this.answerShutdown();
};

// A shutdown under way is answered when the stream's end is done (soon when it has none).
DuplexHandle.prototype.answerShutdown = function answerShutdown() {
  if (!this.onShutdown)
    return;
  var carrier = this.carrier;
  var answer = () => this.shutdownDone();
  if (carrier.writableEnded && !carrier.writableFinished && !carrier.destroyed) {
    carrier.once("finish", answer);
    carrier.once("close", answer);
  } else {
    process.nextTick(answer);
  }
};

DuplexHandle.prototype.teardown = function teardown() {
  if (this.closed)
    return;
  this.closed = true;
  var carrier = this.carrier;
  var listeners = this.listeners;
  if (listeners) {
    for (var name in listeners)
      carrier.removeListener(name, listeners[name]);
    this.listeners = null;
  }
  // A node:net socket's connection belongs to the session: it closes with it, and what it still
  // reports (a peer's reset after our close_notify) has no one left to tell, as in node. Once
  // closed the socket is the script's again (it may connect anew), so its errors reach it.
  if (carrier instanceof net.Socket && !carrier.destroyed) {
    carrier.on("error", ignoreError);
    carrier.once("close", stopIgnoringErrors);
    carrier.destroySoon();
  }
  var native = this.native;
  if (native) {
    // Answers as a closed session afterwards; kept for the certificates a script reads late.
    native.shutdown(true);
  }
  this.answerShutdown();
};

DuplexHandle.prototype.terminate = function terminate() {
  this.teardown();
  if (typeof this.carrier.destroy === "function")
    this.carrier.destroy();
};

DuplexHandle.prototype.@close = DuplexHandle.prototype.terminate;

DuplexHandle.prototype.ref = function ref() {
  if (typeof this.carrier.ref === "function")
    this.carrier.ref();
};
DuplexHandle.prototype.unref = function unref() {
  if (typeof this.carrier.unref === "function")
    this.carrier.unref();
};
DuplexHandle.prototype.pause = function pause() {
  if (typeof this.carrier.pause === "function")
    this.carrier.pause();
};
DuplexHandle.prototype.resume = function resume() {
  if (typeof this.carrier.resume === "function")
    this.carrier.resume();
};
DuplexHandle.prototype.setNoDelay = function setNoDelay(enable) {
  if (typeof this.carrier.setNoDelay === "function")
    this.carrier.setNoDelay(enable);
};
DuplexHandle.prototype.setKeepAlive = function setKeepAlive(enable, delay) {
  if (typeof this.carrier.setKeepAlive === "function")
    this.carrier.setKeepAlive(enable, delay * 1000);
};
DuplexHandle.prototype.certificates = function certificates(peer) {
  return this.native ? this.native.certificates(peer) : [];
};

for (let name of ["remoteAddress", "remotePort", "remoteFamily", "localAddress", "localPort", "localFamily"]) {
  Object.defineProperty(DuplexHandle.prototype, name, { get() { return this.carrier[name]; } });
}
Object.defineProperty(DuplexHandle.prototype, "bufferedAmount", { get() { return this.pendingBytes; } });
Object.defineProperty(DuplexHandle.prototype, "writeQueueSize", { get() { return this.pendingBytes + this.queued; } });
Object.defineProperty(DuplexHandle.prototype, "alpnProtocol", { get() { return this.native ? this.native.alpnProtocol : false; } });
for (let name of ["getSession", "setSession", "isSessionReused", "getTLSTicket", "getTLSVersion", "getCipher", "getEphemeralKeyInfo",
  "getSharedSigalgs", "getTLSFinishedMessage", "getTLSPeerFinishedMessage", "exportKeyingMaterial", "setMaxSendFragment",
  "getServername", "setServername", "setVerifyMode", "disableRenegotiation", "renegotiate", "setKeyCert"]) {
  DuplexHandle.prototype[name] = function(...args) {
    var native = this.native;
    return native ? native[name](...args) : @undefined;
  };
}

function wrapCarrier(socket, carrier, options) {
  netHandlers ??= net[Symbol.for("::kivnethandlers::")];
  upgradeDuplexToTLS ??= @lazy(upgrade_duplex_to_tls);
  var isServer = !!options.isServer;
  var handle = new DuplexHandle(socket, carrier);
  // Server names are chosen by the server's SNICallback and contexts, or by the socket's own
  // SNICallback.
  var sniOwner = !isServer ? null : options.server instanceof Server ? options.server
    : typeof options.SNICallback === "function" ? { _SNICallback: options.SNICallback, _contexts: [] } : null;
  var host = options.host || "localhost";
  var servername = options.servername !== @undefined ? options.servername : isIP(host) ? @undefined : host;
  var tlsOptions = { ...tlsMaterial(options, true), rejectUnauthorized: false, requestCert: !!options.requestCert,
    ALPNProtocols: alpnOf(options), session: socket._session, ticketKeys: isServer ? options.ticketKeys : @undefined };
  if (!isServer)
    tlsOptions.serverName = servername || host;
  // The name asked for, or the host connect() was given; a socket wrapped by hand names none yet.
  socket.servername = isServer ? null : options.servername ?? (options.host !== @undefined && !isIP(options.host) ? options.host : null);
  handle.native = upgradeDuplexToTLS({
    isServer,
    tls: tlsOptions,
    callbacks: {
      write(bytes) {
        if (handle.closed && !carrier.writable)
          return;
        handle.queued += bytes.length;
        if (carrier.write(bytes, () => { handle.queued -= bytes.length; }) === false)
          handle.blocked = true;
      },
      data(bytes) {
        netHandlers.data(handle, bytes);
      },
      handshake(authorized, verifyError, failed) {
        handle.secure = !failed;
        netHandlers.handshake(handle, authorized, verifyError, failed);
        if (failed)
          return;
        handle.flushPending();
        if (!handle.blocked)
          netHandlers.drain(handle);
        if (handle.ending)
          handle.finish();
      },
      close() {
        handle.teardown();
        netHandlers.close(handle);
      },
      serverName: sniOwner ? (name) => chooseContext(sniOwner, name, handle.native, socket) : @undefined,
    },
  });
  socket._handle = handle;
  var listeners = {
    data(chunk) {
      try {
        handle.native.receive(chunk);
      } catch (error) {
        socket.destroy(error);
      }
    },
    end() {
      if (handle.closed)
        return;
      // A stream that ends before the handshake did fails the handshake, as in node.
      if (!handle.secure && !handle.gaveUp) {
        handle.gaveUp = true;
        netHandlers.handshake(handle, false, nodeError(Error, "ECONNRESET", DISCONNECTED_BEFORE_SECURE), true);
        return;
      }
      netHandlers.end(handle);
    },
    drain() {
      if (!handle.native || handle.closed)
        return;
      handle.native.run();
      if (handle.blocked) {
        handle.blocked = false;
        netHandlers.drain(handle);
      }
    },
    close() {
      if (handle.closed)
        return;
      handle.teardown();
      netHandlers.close(handle);
      // Its stream is gone, so the socket is done even with unread data (which would hold its end).
      if (!socket.destroyed)
        socket.destroy();
    },
    error(error) {
      socket.destroy(error);
    },
  };
  handle.listeners = listeners;
  // A socket with a handle gives its reads to the session, as in node: its own readers go quiet.
  if (carrier instanceof net.Socket && carrier._handle)
    carrier.removeAllListeners("data");
  for (var name in listeners)
    carrier.on(name, listeners[name]);
  if (typeof carrier.resume === "function" && carrier.isPaused?.() !== true)
    carrier.resume();
  if (!isServer) {
    // As in node, a client says hello when started (tls.connect starts it, `new TLSSocket` alone
    // does not), once its stream is connected (a node:net socket without a handle has yet to
    // connect, unless it wraps a stream as node:_stream_wrap's do).
    handle.startClient = () => {
      if (carrier.connecting || (carrier instanceof net.Socket && !carrier._handle && !carrier.destroyed && carrier.@stream === @undefined))
        carrier.once("connect", () => handle.native && !handle.closed && handle.native.run());
      else if (handle.native && !handle.closed)
        handle.native.run();
    };
  }
}

var TLSSocket = require("internal:shared").constructorFor("TLSSocket", "socket, options", TLSSocketInit, 48, true);
ObjectSetPrototypeOf(TLSSocket.prototype, net.Socket.prototype);
ObjectSetPrototypeOf(TLSSocket, net.Socket);

TLSSocket.prototype._start = function _start() {
  var handle = this._handle;
  if (handle instanceof DuplexHandle && handle.startClient !== null) {
    var start = handle.startClient;
    handle.startClient = null;
    start();
  }
};

var DISCONNECTED_BEFORE_SECURE = "Client network socket disconnected before secure TLS connection was established";
TLSSocket.prototype._onHandshake = function _onHandshake(authorized, verifyError, failed) {
  var server = this.server;
  // The peer went away before the handshake finished: no session, whatever the checks say.
  if (!failed && verifyError && verifyError.code === "ECONNRESET" && verifyError.message === DISCONNECTED_BEFORE_SECURE && !this.writableEnded)
    failed = true;
  if (this._secureEstablished && !failed) {
    // A renegotiation finished.
    this.emit("secure");
    return;
  }
  if (failed) {
    // The handshake itself failed (a protocol error, no common ALPN protocol...).
    var error = this._sniError || this._pskError || this._handshakeError || verifyError || nodeError(Error, "ECONNRESET", DISCONNECTED_BEFORE_SECURE);
    this._sniError = null;
    // The name the client asked for is known to a failed handshake too.
    if ((this._isServerSide || server) && !this.servername)
      this.servername = this._handle?.getServername?.() || this.servername;
    // A connection the server accepted itself reports to the server; any other socket (one made
    // over a stream, also by the server's own 'connection' listener) gets the error.
    if (server && this._acceptedByServer) {
      // A client that left in the middle is a hang-up to the server, as in node.
      if (error.code === "ECONNRESET" && error.message === DISCONNECTED_BEFORE_SECURE)
        error = nodeError(Error, "ECONNRESET", "socket hang up");
      reportClientError(server, error, this);
    } else {
      // A client's connection that ended first names what it connected to, as in node.
      var target = this._connectOptions;
      if (target && error.code === "ECONNRESET" && error.message === DISCONNECTED_BEFORE_SECURE) {
        error.path = target.path;
        error.host = target.host;
        error.port = target.port;
        error.localAddress = target.localAddress;
      }
      this.destroy(error);
    }
    return;
  }
  this._secureEstablished = true;
  if (this._handshakeTimeout)
    this.setTimeout(0, handleHandshakeTimeout);
  // A pause asked for during the handshake holds the cleartext from now on.
  if (this._pausedInHandshake) {
    this._pausedInHandshake = false;
    if (this.isPaused())
      this._handle?.pause();
  }
  this.alpnProtocol = this._handle ? this._handle.alpnProtocol : false;
  // As in node, a name the handshake did not give is false from now on (null before it).
  if (this._isServerSide || server || this.servername === null)
    this.servername = this._handle?.getServername?.() || false;
  if (this._isServerSide || server) {
    this.authorized = authorized;
    if (!authorized && verifyError && (this._requestCert || (server && server.requestCert)))
      this.authorizationError = verifyError.code || verifyError.message;
    if (server) {
      // As in node, a refused peer is dropped; its server hears of a connection reset.
      if (server.requestCert && server.rejectUnauthorized && !authorized) {
        if (this._acceptedByServer)
          reportClientError(server, nodeError(Error, "ECONNRESET", "socket hang up"), this);
        else
          this.destroy();
        return;
      }
      // A 'newSession' listener that has not called back yet holds the connection.
      if (this._newSessionPending) {
        this._finishSecure = () => {
          if (this.destroyed)
            return;
          this._cleartextReady = true;
          this.emit("secure");
          if (!this.destroyed)
            server.emit("secureConnection", this);
        };
        return;
      }
      // As in node, the server's 'secureConnection' follows the socket's own 'secure' (listeners
      // the connection handler adds see no 'secure').
      this._cleartextReady = true;
      this.emit("secure");
      if (!this.destroyed)
        server.emit("secureConnection", this);
      return;
    }
    this._cleartextReady = true;
    this.emit("secure");
    return;
  }
  // A client socket not made by connect only reports 'secure': its owner checks the peer
  // (ssl.verifyError()), as in node.
  if (!this._connectChecks) {
    this._verifyError = verifyError && verifyError.code !== "ERR_TLS_CERT_ALTNAME_INVALID" ? verifyError : null;
    this.authorized = !this._verifyError;
    if (this._verifyError)
      this.authorizationError = this._verifyError.code || this._verifyError.message;
    this._cleartextReady = true;
    this.emit("secure");
    return;
  }
  // The stapled response (null when the server sent none) comes before the checks, as in node.
  if (this._requestOCSP) {
    this.emit("OCSPResponse", this._handle?.getOCSPResponse?.() ?? null);
    if (this.destroyed)
      return;
  }
  // A verified chain is checked against the host by the identity check (the caller's own, else
  // node's), whose reason texts are node's; a resumed session was checked when it was made.
  var error = verifyError;
  if (error && error.code === "ERR_TLS_CERT_ALTNAME_INVALID")
    error = null;
  this._verifyError = error;
  if (!error && typeof this._checkServerIdentity === "function" && !this.isSessionReused()) {
    var host = this.servername || this._host || "localhost";
    error = this._checkServerIdentity(host, this.getPeerCertificate(true)) || null;
  }
  if (error) {
    this.authorized = false;
    this.authorizationError = error.code || error.message;
    if (this._rejectUnauthorized) {
      this.destroy(error);
      return;
    }
  } else {
    this.authorized = true;
  }
  this._cleartextReady = true;
  this.emit("secureConnect");
  var session = this._pendingSession;
  this._pendingSession = null;
  if (session && !this.destroyed)
    this.emit("session", session);
  // A client hears 'secure' too, after 'secureConnect', as node's does.
  if (!this.destroyed)
    this.emit("secure");
};

// The handshake goes on while the socket is paused (pauseOnConnect): only the cleartext waits.
var Duplex;
TLSSocket.prototype.pause = function pause() {
  if (!this._secureEstablished && this._handle && !(this._handle instanceof DuplexHandle) && !this.connecting) {
    this._pausedInHandshake = true;
    Duplex ??= require("node:stream").Duplex;
    return Duplex.prototype.pause.@call(this);
  }
  return net.Socket.prototype.pause.@call(this);
};

// As in node, a cleartext write completes once the session has taken it, on a later turn, so
// bufferSize counts what was written in this one.
TLSSocket.prototype._write = function _write(chunk, encoding, cb) {
  net.Socket.prototype._write.@call(this, chunk, encoding, (error) => process.nextTick(cb, error));
};

var x509;
function X509Certificate(der) {
  x509 ??= require("internal:crypto/x509");
  return new x509.X509Certificate(der);
}

// The certificates as X509Certificate objects, leaf first; null once the socket has no handle.
function certificatesOf(socket, peer) {
  var handle = socket._handle;
  if (!handle || typeof handle.certificates !== "function")
    return null;
  return handle.certificates(peer).map(X509Certificate);
}

// The leaf's legacy object; with the chain, each one's issuerCertificate is the one that signed it
// among those the peer sent, and a self-signed end points to itself.
function legacyChain(certificates) {
  var leaf = certificates[0];
  var rest = certificates.slice(1);
  var first = leaf.toLegacyObject();
  var current = leaf;
  var legacy = first;
  for (;;) {
    var index = rest.findIndex((candidate) => current.checkIssued(candidate));
    if (index < 0)
      break;
    var issuer = rest.splice(index, 1)[0];
    legacy.issuerCertificate = issuer.toLegacyObject();
    current = issuer;
    legacy = legacy.issuerCertificate;
  }
  if (current.checkIssued(current))
    legacy.issuerCertificate = legacy;
  return first;
}

// The part of node's native TLS handle its users reach (the peer's verification error, the
// descriptor), while the socket has one.
ObjectDefineProperty(TLSSocket.prototype, "ssl", {
  __proto__: null,
  configurable: true,
  get() {
    var socket = this;
    var handle = this._handle;
    return handle ? { fd: handle.fd, verifyError: () => socket._verifyError ?? null } : null;
  },
});

TLSSocket.prototype.getPeerCertificate = function getPeerCertificate(detailed) {
  var certificates = certificatesOf(this, true);
  // A socket still connecting has its handle, and no certificate yet, as in node.
  if (certificates === null)
    return this._handle || this.connecting ? {} : null;
  if (certificates.length === 0)
    return {};
  return detailed ? legacyChain(certificates) : certificates[0].toLegacyObject();
};

TLSSocket.prototype.getCertificate = function getCertificate() {
  var certificates = certificatesOf(this, false);
  if (certificates === null)
    return null;
  return certificates.length === 0 ? {} : certificates[0].toLegacyObject();
};

TLSSocket.prototype.getPeerX509Certificate = function getPeerX509Certificate() {
  return certificatesOf(this, true)?.[0];
};

TLSSocket.prototype.getX509Certificate = function getX509Certificate() {
  return certificatesOf(this, false)?.[0];
};

TLSSocket.prototype._onKeylog = function _onKeylog(line) {
  if (this._isServerSide)
    this.server?.emit("keylog", line, this);
  else
    this.emit("keylog", line);
};

// A client's session known with the handshake waits for its checks, as node's does: it is told
// right after 'secureConnect' (and not at all when the checks refuse the peer).
TLSSocket.prototype._onSession = function _onSession(session) {
  this._sessionSeen = true;
  if (!this._isServerSide && !this._cleartextReady) {
    this._pendingSession = session;
    return;
  }
  this.emit("session", session);
};

// The library drops session tickets that come after our close_notify, and a TLS 1.3 server sends
// them a round trip after our Finished: a client whose session is listened for holds its end
// until the ticket, the peer's end, or a short wait.
var TICKET_WAIT_MS = 200;
TLSSocket.prototype._final = function _final(cb) {
  if (this._isServerSide || !this._cleartextReady || this._sessionSeen || this.listenerCount("session") === 0
    || this.getProtocol() !== "TLSv1.3")
    return net.Socket.prototype._final.@call(this, cb);
  var self = this;
  var timer;
  var go = () => {
    if (!timer)
      return;
    clearTimeout(timer);
    timer = null;
    self.removeListener("session", go);
    self.removeListener("end", go);
    self.removeListener("close", go);
    net.Socket.prototype._final.@call(self, cb);
  };
  timer = setTimeout(go, TICKET_WAIT_MS);
  this.on("session", go);
  this.on("end", go);
  this.on("close", go);
};

// Before its handshake a socket reports the highest version it offers, as node's does.
TLSSocket.prototype.getProtocol = function getProtocol() {
  if (!this._secureEstablished && !this.destroyed) {
    var highest = this[kTLS]?.maxVersion;
    var name = typeof highest === "number" ? Object.keys(protocolVersions).find((key) => protocolVersions[key] === highest) : @undefined;
    return name ?? tlsDefaults.DEFAULT_MAX_VERSION;
  }
  return this._handle?.getTLSVersion?.() ?? null;
};

TLSSocket.prototype.getCipher = function getCipher() {
  var cipher = this._handle?.getCipher?.();
  // Nothing is agreed before the handshake.
  return cipher && cipher.name !== null ? cipher : @undefined;
};

// The certificate and key of a secure context (or of the options for one) for this connection's
// handshakes from now on. The options are checked with or without a connection to change.
TLSSocket.prototype.setKeyCert = function setKeyCert(context) {
  if (!(context instanceof SecureContext))
    context = createSecureContext(context);
  this._handle?.setKeyCert?.(contextMaterial(context));
};

TLSSocket.prototype.getSession = function getSession() {
  return this._handle?.getSession?.();
};

TLSSocket.prototype.setSession = function setSession(session) {
  if (typeof session === "string")
    session = Buffer.from(session, "latin1");
  this._session = session;
  this._handle?.setSession?.(session);
};

// Once the socket is destroyed there is no session to ask about: null, as in node (whose handle
// exists from the start, so before connect the answer is false).
TLSSocket.prototype.isSessionReused = function isSessionReused() {
  var handle = this._handle;
  if (handle)
    return !!handle.isSessionReused?.();
  return this.destroyed ? null : false;
};

TLSSocket.prototype.getTLSTicket = function getTLSTicket() {
  return this._handle?.getTLSTicket?.();
};

// A server learns no key of the client's (null); a client reports an empty object until the
// handshake agreed on one, as node's (whose socket has its handle from the start).
TLSSocket.prototype.getEphemeralKeyInfo = function getEphemeralKeyInfo() {
  if (this._isServerSide || (!this._handle && this.destroyed))
    return null;
  return this._handle?.getEphemeralKeyInfo?.() || {};
};

// The list is empty until the handshake shared some.
TLSSocket.prototype.getSharedSigalgs = function getSharedSigalgs() {
  if (!this._handle && this.destroyed)
    return null;
  var list = this._handle?.getSharedSigalgs?.();
  return Array.isArray(list) ? list : [];
};

TLSSocket.prototype.getFinished = function getFinished() {
  return this._handle?.getTLSFinishedMessage?.() || @undefined;
};

TLSSocket.prototype.getPeerFinished = function getPeerFinished() {
  return this._handle?.getTLSPeerFinishedMessage?.() || @undefined;
};

TLSSocket.prototype.exportKeyingMaterial = function exportKeyingMaterial(length, label, context) {
  validateUint32(length, "length", true);
  validateString(label, "label");
  if (context !== @undefined)
    validateBuffer(context, "context");
  var handle = this._handle;
  if (!this._secureEstablished || !handle)
    throw nodeError(Error, "ERR_TLS_INVALID_STATE", "TLS socket connection must be securely established");
  return context ? handle.exportKeyingMaterial(length, label, context) : handle.exportKeyingMaterial(length, label);
};

TLSSocket.prototype.setMaxSendFragment = function setMaxSendFragment(size) {
  validateInt32(size, "size");
  // Records carry 512 to 16384 bytes; another size is refused, as node's library does.
  if (size < 512 || size > 16384)
    return false;
  var handle = this._handle;
  return handle ? handle.setMaxSendFragment(size) : false;
};

TLSSocket.prototype.enableTrace = function enableTrace() {};

TLSSocket.prototype.disableRenegotiation = function disableRenegotiation() {
  this._renegotiationDisabled = true;
  this._handle?.disableRenegotiation?.();
};

TLSSocket.prototype.renegotiate = function renegotiate(options, callback) {
  validateObject(options, "options");
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  if (this.destroyed)
    return;
  if (this._renegotiationDisabled) {
    var disabled = nodeError(Error, "ERR_TLS_RENEGOTIATION_DISABLED", "TLS session renegotiation disabled for this socket");
    if (callback)
      process.nextTick(callback, disabled);
    return false;
  }
  var requestCert = this._requestCert;
  var rejectUnauthorized = this._rejectUnauthorized;
  if (options.requestCert !== @undefined)
    requestCert = !!options.requestCert;
  if (options.rejectUnauthorized !== @undefined)
    rejectUnauthorized = !!options.rejectUnauthorized;
  try {
    if (requestCert !== this._requestCert || rejectUnauthorized !== this._rejectUnauthorized) {
      this._handle?.setVerifyMode?.(requestCert, rejectUnauthorized);
      this._requestCert = requestCert;
      this._rejectUnauthorized = rejectUnauthorized;
    }
    if (!this._handle)
      throw nodeError(Error, "ERR_SOCKET_CLOSED", "Socket is closed");
    this._handle.renegotiate();
  } catch (error) {
    if (callback)
      process.nextTick(callback, error);
    return false;
  }
  if (callback)
    this.once("secure", () => callback(null));
  return true;
};

TLSSocket.prototype.setServername = function setServername(name) {
  validateString(name, "name");
  if (this._isServerSide)
    throw nodeError(Error, "ERR_TLS_SNI_FROM_SERVER", "Cannot issue SNI from a TLS server-side socket");
  this.servername = name;
  this._handle?.setServername?.(name);
};

function normalizeConnectArgs(args) {
  var normalized = net._normalizeArgs(args);
  var options = normalized[0];
  var cb = normalized[1];
  if (args[1] !== null && typeof args[1] === "object")
    options = { ...args[1], ...options };
  else if (args[2] !== null && typeof args[2] === "object")
    options = { ...args[2], ...options };
  return [options, cb];
}

// A server name that is an address is sent all the same; node warns of it once.
var warnedOfAddressName = false;

function connect(...args) {
  var [options, cb] = normalizeConnectArgs(args);
  options = { rejectUnauthorized: defaultRejectUnauthorized(), ciphers: @undefined, checkServerIdentity, ...options };
  var host = options.host || "localhost";
  if (options.socket) {
    var wrapped = new TLSSocket(options.socket, { ...options, isServer: false, host });
    wrapped._host = host;
    wrapped._connectChecks = true;
    wrapped._connectOptions = options;
    if (cb)
      wrapped.once("secureConnect", cb);
    wrapped._start();
    return wrapped;
  }
  var servername = options.servername !== @undefined ? options.servername : isIP(host) ? @undefined : host;
  if (options.servername) {
    validateString(options.servername, "name");
    if (isIP(options.servername) && !warnedOfAddressName) {
      warnedOfAddressName = true;
      process.emitWarning("Setting the TLS ServerName to an IP address is not permitted by RFC 6066. This will be ignored in a future version.",
        "DeprecationWarning", "DEP0123");
    }
  }
  // The library offers no finite-field key exchange, so no server key is too small; the size
  // asked for is still checked.
  if (options.minDHSize !== @undefined) {
    validateNumber(options.minDHSize, "options.minDHSize");
    if (!(options.minDHSize > 0))
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.minDHSize", "a positive number", options.minDHSize);
  }
  if (options.checkServerIdentity !== @undefined)
    validateFunction(options.checkServerIdentity, "options.checkServerIdentity");
  var socket = new TLSSocket(null, options);
  socket._connectChecks = true;
  socket._connectOptions = options;
  socket.servername = servername || null;
  // The native socket checks the chain and the name; the script side decides what to refuse.
  socket[kTLS] = { ...tlsMaterial(options, true), rejectUnauthorized: false, servername: servername || host, ALPNProtocols: alpnOf(options),
    session: socket._session, requestOCSP: !!options.requestOCSP };
  socket._requestOCSP = !!options.requestOCSP;
  if (options.pskCallback !== @undefined) {
    validateFunction(options.pskCallback, "pskCallback");
    socket._pskCallback = options.pskCallback;
    socket[kTLS].pskCallback = (handle, hint) => pskClientAnswer(socket, hint);
  }
  if (cb)
    socket.once("secureConnect", cb);
  net.Socket.prototype.connect.@call(socket, options);
  return socket;
}

// Pre-shared keys (TLS 1.2: the library keeps external keys out of TLS 1.3). The library's limits.
var PSK_MAX_LENGTH = 256;
var PSK_MAX_IDENTITY_LENGTH = 128;

function pskError(value, name, reason) {
  var shown = typeof value === "string" ? `'${value}'` : lazyInspect(value);
  return nodeError(TypeError, "ERR_INVALID_ARG_VALUE", `The argument '${name}' ${reason}. Received ${shown}`);
}

function lazyInspect(value) {
  return require("node:util").inspect(value);
}

// A callback's exception fails the handshake with it.
function pskClientAnswer(socket, hint) {
  try {
    var answer = socket._pskCallback(hint);
    if (answer == null)
      return null;
    validateObject(answer, "ret");
    if (!ArrayBuffer.isView(answer.psk))
      throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", `The "psk" argument must be an instance of Buffer, TypedArray, or DataView.` + describeReceived(answer.psk));
    if (answer.psk.byteLength > PSK_MAX_LENGTH)
      throw pskError(answer.psk, "psk", `Pre-shared key exceeds ${PSK_MAX_LENGTH} bytes`);
    validateString(answer.identity, "identity");
    if (Buffer.byteLength(answer.identity) > PSK_MAX_IDENTITY_LENGTH)
      throw pskError(answer.identity, "identity", `PSK identity exceeds ${PSK_MAX_IDENTITY_LENGTH} bytes`);
    return { psk: answer.psk, identity: answer.identity };
  } catch (error) {
    socket._pskError = error;
    return null;
  }
}

function pskServerAnswer(server, socket, identity) {
  try {
    var answer = server._pskCallback(socket, identity);
    if (answer == null)
      return null;
    var psk = ArrayBuffer.isView(answer) ? answer : answer?.psk;
    if (!ArrayBuffer.isView(psk))
      throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", `The "psk" argument must be an instance of Buffer, TypedArray, or DataView.` + describeReceived(psk));
    if (psk.byteLength > PSK_MAX_LENGTH)
      throw pskError(psk, "psk", `Pre-shared key exceeds ${PSK_MAX_LENGTH} bytes`);
    return psk;
  } catch (error) {
    if (socket)
      socket._pskError = error;
    return null;
  }
}

// 'newSession' and 'resumeSession': the server's listeners keep TLS 1.2 sessions (by id) instead of
// the library; a lookup answered later pauses that client's handshake until then.
function serverSessionCache(server) {
  return {
    store(handle, id, session) {
      if (server.listenerCount("newSession") === 0)
        return false;
      var socket = handle.data;
      if (socket)
        socket._newSessionPending = true;
      var called = false;
      server.emit("newSession", id, session, () => {
        if (called || !socket)
          return;
        called = true;
        socket._newSessionPending = false;
        var finish = socket._finishSecure;
        socket._finishSecure = null;
        if (finish)
          finish();
      });
      return true;
    },
    lookup(handle, id) {
      if (server.listenerCount("resumeSession") === 0)
        return false;
      var waiting = false;
      var answered = false;
      var answer = false;
      server.emit("resumeSession", id, (error, session) => {
        if (answered)
          return;
        answered = true;
        var bytes = !error && session ? session : null;
        if (waiting)
          handle.@resume(bytes);
        else
          answer = bytes || false;
      });
      waiting = !answered;
      return waiting ? true : answer;
    },
  };
}

function serverPskOptions(server) {
  if (!server._pskCallback)
    return {};
  return { pskCallback: (handle, identity) => pskServerAnswer(server, handle?.data ?? null, identity), pskIdentityHint: server._pskIdentityHint };
}

function ServerInit(options, listener) {
  if (typeof options === "function") {
    listener = options;
    options = {};
  } else if (options == null) {
    options = {};
  }
  validateObject(options, "options");
  net.Server.@call(this, options);
  this._socketClass = TLSSocket;
  this._handshakeTimeout = options.handshakeTimeout || 120 * 1000;
  validateNumber(this._handshakeTimeout, "options.handshakeTimeout");
  if (options.sessionTimeout)
    validateInt32(options.sessionTimeout, "options.sessionTimeout", 0);
  this.requestCert = !!options.requestCert;
  this.rejectUnauthorized = options.rejectUnauthorized === @undefined ? true : !!options.rejectUnauthorized;
  // As in node, servers prefer their own cipher order unless told otherwise.
  this.honorCipherOrder = options.honorCipherOrder === @undefined ? true : !!options.honorCipherOrder;
  this.ALPNProtocols = alpnOf(options);
  if (options.ALPNCallback !== @undefined && options.ALPNCallback !== null) {
    validateFunction(options.ALPNCallback, "options.ALPNCallback");
    if (options.ALPNProtocols)
      throw nodeError(TypeError, "ERR_TLS_ALPN_CALLBACK_WITH_PROTOCOLS", "The ALPNCallback and ALPNProtocols TLS options are mutually exclusive");
    this._ALPNCallback = options.ALPNCallback;
  }
  if (options.SNICallback !== @undefined)
    validateFunction(options.SNICallback, "options.SNICallback");
  this._SNICallback = options.SNICallback;
  this._contexts = [];
  if (options.pskCallback !== @undefined) {
    validateFunction(options.pskCallback, "options.pskCallback");
    this._pskCallback = options.pskCallback;
  }
  if (options.pskIdentityHint !== @undefined) {
    validateString(options.pskIdentityHint, "options.pskIdentityHint");
    this._pskIdentityHint = options.pskIdentityHint;
  }
  // The context options are checked as createSecureContext checks them, before the server's own.
  validateContextOptions(options);
  // One set of session ticket keys for all the server's connections (random unless given).
  this._ticketKeys = options.ticketKeys !== @undefined ? ticketKeysOf(options.ticketKeys, "options.ticketKeys")
    : Buffer.from(crypto.getRandomValues(new Uint8Array(48)).buffer);
  this[kTLS] = serverTLS(this, options);
  checkContext(this[kTLS], true);
  this._sharedCreds = sharedCredentialsOf(this[kTLS]);
  if (typeof listener === "function")
    this.on("secureConnection", listener);
  // A stream handed to the server as a connection (server.emit("connection", duplex)) runs TLS in memory.
  this.on("connection", (socket) => {
    // The server's own connections are secured already; another server's TLS socket gets a
    // session inside its own.
    if (socket instanceof TLSSocket && socket.server === this)
      return;
    var secure = new TLSSocket(socket, { ...this[kTLS], isServer: true, server: this, requestCert: this.requestCert,
      rejectUnauthorized: this.rejectUnauthorized });
    secure.on("error", reportEarlyError);
  });
}

var Server = require("internal:shared").constructorFor("Server", "options, listener", ServerInit, 28, true);
ObjectSetPrototypeOf(Server.prototype, net.Server.prototype);
ObjectSetPrototypeOf(Server, net.Server);

Server.prototype.setSecureContext = function setSecureContext(options) {
  validateObject(options, "options");
  if (options.ALPNProtocols !== @undefined)
    this.ALPNProtocols = alpnOf(options);
  this.honorCipherOrder = options.honorCipherOrder === @undefined ? true : !!options.honorCipherOrder;
  this[kTLS] = serverTLS(this, options);
  checkContext(this[kTLS], true);
  this._sharedCreds = sharedCredentialsOf(this[kTLS]);
};

// The native settings of a server's connections, from its options and state.
function serverTLS(server, options) {
  return { ...tlsMaterial({ ...options, honorCipherOrder: server.honorCipherOrder }), requestCert: server.requestCert,
    rejectUnauthorized: requiresPeerCertificate(server), ALPNProtocols: server.ALPNProtocols,
    serverNameContext: (name, handle) => chooseContext(server, name, handle, handle?.data), ticketKeys: server._ticketKeys, sessionCache: serverSessionCache(server),
    certificateStatus: (handle, certificate, issuer) => certificateStatus(server, handle, certificate, issuer),
    ALPNCallback: server._ALPNCallback ? (handle, offered) => alpnChoice(server, handle, offered) : @undefined, ...serverPskOptions(server) };
}

// A server that asks for a certificate and refuses unauthorized peers fails the handshake of a peer
// that sends none (the library's own error, as in node); a certificate that does not verify is
// refused after the handshake.
function requiresPeerCertificate(server) {
  return !!(server.requestCert && server.rejectUnauthorized);
}

function ticketKeysOf(keys, name) {
  validateBuffer(keys, name);
  if (keys.byteLength !== 48)
    throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "Session ticket keys must be a 48-byte buffer");
  return Buffer.from(Buffer.from(keys.buffer, keys.byteOffset, keys.byteLength));
}

function describeReceived(value) {
  if (value === null || value === @undefined)
    return ` Received ${value}`;
  if (typeof value === "function")
    return ` Received function ${value.name}`;
  if (typeof value === "object")
    return value.constructor?.name ? ` Received an instance of ${value.constructor.name}` : " Received " + String(value);
  return ` Received type ${typeof value} (${String(value).slice(0, 25)})`;
}

// A cluster's workers share the first worker's ticket keys, so any of them resumes any session.
Server.prototype._getServerData = function _getServerData() {
  return { ticketKeys: this.getTicketKeys().toString("hex") };
};

Server.prototype._setServerData = function _setServerData(data) {
  this.setTicketKeys(Buffer.from(data.ticketKeys, "hex"));
};

Server.prototype.getTicketKeys = function getTicketKeys() {
  return Buffer.from(this._ticketKeys);
};

Server.prototype.setTicketKeys = function setTicketKeys(keys) {
  var copy = ticketKeysOf(keys, "buffer");
  this._ticketKeys = copy;
  this[kTLS].ticketKeys = copy;
  this._handle?.setTicketKeys?.(copy);
};

Server.prototype.addContext = function addContext(hostname, context) {
  if (!hostname)
    throw nodeError(Error, "ERR_TLS_REQUIRED_SERVER_NAME", "\"servername\" is required parameter for Server.addContext");
  validateString(hostname, "servername");
  if (!(context instanceof SecureContext))
    context = createSecureContext(context);
  // "*" stands for one label, as in node.
  var pattern = new RegExp("^" + hostname.replace(/([.^$+?\-\\[\]{}])/g, "\\$1").replace(/\*/g, "[^.]*") + "$");
  this._contexts.push([pattern, context]);
};

// The TLS material of the context for a name a client sent: the SNICallback's answer, else the
// latest added context whose pattern matches; null keeps the server's own, false refuses the
// handshake (a number: with that alert), true waits for a callback that answers later (it answers
// through the connection's handle). A refusal's reason is kept on that connection's socket, as
// several handshakes of one server may wait at once.
var ALERT_HANDSHAKE_FAILURE = 40;
function dropUnanswered(handle) {
  handle.terminate();
}
function chooseContext(server, name, handle, socket) {
  var refuse = (error) => {
    if (socket)
      socket._sniError = error;
  };
  var callback = server._SNICallback;
  if (callback) {
    var answered = false;
    var waiting = false;
    var chosen = null;
    try {
      callback.@call(server, name, (error, context) => {
        if (answered)
          return;
        answered = true;
        if (error) {
          refuse(error);
          // node drops the connection without a word of TLS: the client sees it end before its
          // handshake, not an alert.
          if (handle && typeof handle.terminate === "function") {
            chosen = true;
            process.nextTick(dropUnanswered, handle);
            return;
          }
          chosen = false;
        } else {
          chosen = context ? contextMaterial(context) : null;
          // A context without a certificate cannot serve the handshake.
          if (chosen && chosen.cert === @undefined && chosen.pfx === @undefined) {
            refuse(nodeError(Error, "ERR_SSL_PASSED_NULL_PARAMETER", "error:10000045:SSL routines:OPENSSL_internal:passed a null parameter"));
            chosen = ALERT_HANDSHAKE_FAILURE;
          }
        }
        if (waiting)
          handle.answerServerName(chosen);
      });
    } catch (error) {
      refuse(error);
      return false;
    }
    if (answered || !handle)
      return answered ? chosen : null;
    waiting = true;
    return true;
  }
  var contexts = server._contexts;
  for (var i = contexts.length - 1; i >= 0; --i) {
    if (contexts[i][0].test(name))
      return contextMaterial(contexts[i][1]);
  }
  return null;
}

// ALPNCallback({ servername, protocols }) chooses among the names a client offers (undefined
// refuses them all); a name it did not offer, or its exception, fails the handshake with that error.
function alpnChoice(server, handle, offered) {
  var protocols = [];
  for (var offset = 0; offset < offered.length;) {
    var length = offered[offset];
    protocols.push(offered.toString("ascii", offset + 1, offset + 1 + length));
    offset += 1 + length;
  }
  var servername = handle.getServername?.() || false;
  var socket = handle.data;
  try {
    var selected = server._ALPNCallback({ servername, protocols });
    if (selected === @undefined || protocols.includes(selected))
      return selected;
    throw nodeError(TypeError, "ERR_TLS_ALPN_CALLBACK_INVALID_RESULT",
      `ALPN callback returned a value (${selected}) that did not match any of the client's offered protocols (${protocols.join(", ")})`);
  } catch (error) {
    // The failed handshake reports it.
    if (socket)
      socket._handshakeError = error;
    return @undefined;
  }
}

// A client asks for a stapled OCSP response: the server's 'OCSPRequest' listeners answer through
// the callback, at once or later (the response, or null for none); without listeners none is sent.
function certificateStatus(server, handle, certificate, issuer) {
  if (server.listenerCount("OCSPRequest") === 0)
    return null;
  var answered = false;
  var waiting = false;
  var answer = null;
  server.emit("OCSPRequest", certificate, issuer, (error, response) => {
    if (answered)
      return;
    answered = true;
    var socket = handle.data;
    if (error) {
      // Not from inside the handshake that asked.
      if (socket)
        process.nextTick(() => socket.destroyed || socket.destroy(error));
      return;
    }
    answer = response ? Buffer.from(response) : null;
    if (waiting)
      handle.answerCertificateStatus(answer);
  });
  if (answered)
    return answer;
  waiting = true;
  return true;
}

function contextMaterial(context) {
  if (context && context[kSecureContext])
    return context[kSecureContext];
  return typeof context === "object" ? tlsMaterial(context) : null;
}

function createServer(options, listener) {
  return new Server(options, listener);
}

// The identity check: the host against the certificate's subject alternative names (DNS and IP
// entries), or its common name when it has no DNS names. The wording of each failure is node's.
function withoutRootDot(host) {
  return host.endsWith(".") ? host.slice(0, -1) : host;
}

function labelsOf(name) {
  return withoutRootDot(name).toLowerCase().split(".");
}

// One certificate name against the host's labels. A "*" may stand for part of the leftmost label
// only: once, outside an IDNA label, and not directly under a top-level domain.
function nameCovers(pattern, hostLabels) {
  if (!pattern)
    return false;
  var labels = labelsOf(pattern);
  if (labels.length !== hostLabels.length)
    return false;
  for (var i = 0; i < labels.length; i++) {
    if (labels[i] === "" || /[^\x21-\x7f]/.test(labels[i]))
      return false;
  }
  for (var j = labels.length - 1; j > 0; j--) {
    if (labels[j] !== hostLabels[j])
      return false;
  }
  var left = labels[0];
  var star = left.indexOf("*");
  if (star === -1 || left.includes("xn--"))
    return left === hostLabels[0];
  if (left.indexOf("*", star + 1) !== -1 || labels.length <= 2)
    return false;
  var before = left.slice(0, star);
  var after = left.slice(star + 1);
  var host = hostLabels[0];
  return host.length >= before.length + after.length && host.startsWith(before) && host.endsWith(after);
}

// The certificate's "DNS:a, IP Address:1.2.3.4" text as its entries. An entry holding a comma or
// a quote comes as a JSON string, which is read as exactly that.
var quotedAltName = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
function altNameEntries(text) {
  if (!text.includes('"'))
    return text.split(", ");
  var entries = [];
  var entry = "";
  var at = 0;
  while (at < text.length) {
    var quote = text.indexOf('"', at);
    var comma = text.indexOf(",", at);
    if (quote !== -1 && (comma === -1 || quote < comma)) {
      entry += text.slice(at, quote);
      quotedAltName.lastIndex = quote;
      var literal = quotedAltName.exec(text);
      if (literal === null)
        throw nodeError(SyntaxError, "ERR_TLS_CERT_ALTNAME_FORMAT", "Invalid subject alternative name string");
      entry += JSON.parse(literal[0]);
      at = quote + literal[0].length;
      continue;
    }
    if (comma === -1) {
      entry += text.slice(at);
      break;
    }
    entries.push(entry + text.slice(at, comma));
    entry = "";
    at = comma + 2;
  }
  entries.push(entry);
  return entries;
}

// An IPv6 address in one spelling (no zero compression, no leading zeros), for comparing.
function canonicalizeIP(ip) {
  if (isIP(ip) !== 6)
    return ip;
  var halves = ip.split("::");
  var head = halves[0] ? halves[0].split(":") : [];
  var tail = halves.length > 1 && halves[1] ? halves[1].split(":") : [];
  var groups = head.concat(new Array(8 - head.length - tail.length).fill("0"), tail);
  return groups.map((g) => parseInt(g, 16).toString(16)).join(":");
}

// Why the host is not the certificate's, or null when it is.
function identityMismatch(host, cert) {
  var altNames = cert.subjectaltname;
  var dns = [];
  var addresses = [];
  for (var entry of altNames ? altNameEntries(altNames) : []) {
    if (entry.startsWith("DNS:"))
      dns.push(entry.slice("DNS:".length));
    else if (entry.startsWith("IP Address:"))
      addresses.push(canonicalizeIP(entry.slice("IP Address:".length)));
  }
  if (isIP(host)) {
    var address = canonicalizeIP(host);
    return addresses.includes(address) ? null : `IP: ${host} is not in the cert's list: ${addresses.join(", ")}`;
  }
  var hostLabels = labelsOf(host);
  var covers = (pattern) => nameCovers(pattern, hostLabels);
  if (dns.length > 0)
    return dns.some(covers) ? null : `Host: ${host}. is not in the cert's altnames: ${altNames}`;
  var commonName = cert.subject?.CN;
  if (!commonName)
    return "Cert does not contain a DNS name";
  var covered = Array.isArray(commonName) ? commonName.some(covers) : covers(commonName);
  return covered ? null : `Host: ${host}. is not cert's CN: ${commonName}`;
}

function checkServerIdentity(hostname, cert) {
  var host = withoutRootDot("" + hostname);
  var reason = identityMismatch(host, cert);
  if (reason === null)
    return @undefined;
  var error = nodeError(Error, "ERR_TLS_CERT_ALTNAME_INVALID", `Hostname/IP does not match certificate's altnames: ${reason}`);
  Object.assign(error, { reason, host, cert });
  return error;
}

function getCiphers() {
  return ["aes128-gcm-sha256", "aes128-sha", "aes128-sha256", "aes256-gcm-sha384", "aes256-sha", "aes256-sha256",
    "ecdhe-ecdsa-aes128-gcm-sha256", "ecdhe-ecdsa-aes256-gcm-sha384", "ecdhe-ecdsa-chacha20-poly1305",
    "ecdhe-rsa-aes128-gcm-sha256", "ecdhe-rsa-aes256-gcm-sha384", "ecdhe-rsa-chacha20-poly1305",
    "tls_aes_128_gcm_sha256", "tls_aes_256_gcm_sha384", "tls_chacha20_poly1305_sha256"];
}

// node's --tls-min-v1.x and --tls-max-v1.x switches (on the command line or in NODE_OPTIONS) set
// the default bounds: of those given, the lowest minimum and the highest maximum win. A switch
// may be turned off again by its --no- form.
function versionSwitches() {
  var words = (process.execArgv || []).concat((process.env.NODE_OPTIONS || "").split(" "));
  var on = new Set();
  for (var word of words) {
    var match = /^--(no-)?(tls-(?:min-v1\.[0-3]|max-v1\.[23]))$/.exec(word);
    if (!match)
      continue;
    if (match[1])
      on.delete(match[2]);
    else
      on.add(match[2]);
  }
  var min = "TLSv1.2";
  for (var [name, version] of [["tls-min-v1.3", "TLSv1.3"], ["tls-min-v1.2", "TLSv1.2"], ["tls-min-v1.1", "TLSv1.1"], ["tls-min-v1.0", "TLSv1"]])
    if (on.has(name))
      min = version;
  var max = on.has("tls-max-v1.2") && !on.has("tls-max-v1.3") ? "TLSv1.2" : "TLSv1.3";
  return { DEFAULT_MIN_VERSION: min, DEFAULT_MAX_VERSION: max };
}

var tlsDefaults = versionSwitches();

// The deprecated createSecurePair: `cleartext` is a TLS socket over one end of an in-memory duplex
// pair and `encrypted` is the other end, which carries the TLS records.
var SecurePair;
function securePairClass() {
  if (SecurePair)
    return SecurePair;
  var EventEmitter = require("node:events");
  var duplexPair = require("internal:streams/duplexpair");
  // A class: built-in functions are no constructors.
  SecurePair = class SecurePair extends EventEmitter {
    constructor(context, isServer, requestCert, rejectUnauthorized, options) {
      super();
      var ends = duplexPair();
      this.server = options.server;
      this.credentials = context;
      this.encrypted = ends[0];
      this.cleartext = new TLSSocket(ends[1], { secureContext: context, isServer, requestCert, rejectUnauthorized, ...options });
      this.cleartext._start();
      this.cleartext.once("secure", () => this.emit("secure"));
    }

    destroy() {
      this.cleartext.destroy();
      this.encrypted.destroy();
    }
  };
  return SecurePair;
}

var securePairWarned = false;
function createSecurePair(context, isServer, requestCert, rejectUnauthorized, options) {
  if (!securePairWarned) {
    securePairWarned = true;
    process.emitWarning("tls.createSecurePair() is deprecated. Please use tls.TLSSocket instead.", "DeprecationWarning", "DEP0064");
  }
  // Each argument left out takes node's default.
  if (context === @undefined)
    context = createSecureContext();
  if (isServer === @undefined)
    isServer = false;
  if (requestCert === @undefined)
    requestCert = !isServer;
  return new (securePairClass())(context, isServer, requestCert, rejectUnauthorized ?? false, options === @undefined ? {} : options);
}

export default {
  CLIENT_RENEG_LIMIT: 3,
  CLIENT_RENEG_WINDOW: 600,
  get DEFAULT_CIPHERS() {
    return defaultCiphers();
  },
  set DEFAULT_CIPHERS(value) {
    setDefaultCiphers(value);
  },
  DEFAULT_ECDH_CURVE: "auto",
  get DEFAULT_MIN_VERSION() {
    return tlsDefaults.DEFAULT_MIN_VERSION;
  },
  set DEFAULT_MIN_VERSION(value) {
    tlsDefaults.DEFAULT_MIN_VERSION = value;
  },
  get DEFAULT_MAX_VERSION() {
    return tlsDefaults.DEFAULT_MAX_VERSION;
  },
  set DEFAULT_MAX_VERSION(value) {
    tlsDefaults.DEFAULT_MAX_VERSION = value;
  },
  SecureContext,
  Server,
  TLSSocket,
  checkServerIdentity,
  connect,
  convertALPNProtocols,
  createSecureContext,
  createSecurePair,
  createServer,
  getCiphers,
  getCACertificates,
  get rootCertificates() {
    return bundledRoots();
  },
};
