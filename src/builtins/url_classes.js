// URL.prototype.searchParams over the native of web/url.cpp, which keeps the parameters object on
// the URL under @searchParams once made: a read after the first is one cached property load.

// @getter searchParams
function searchParams() {
  if (@isObject(this)) {
    var params = this.@searchParams;
    if (params !== @undefined)
      return params;
  }
  return @urlSearchParams(this);
}

// util.inspect's form of a URL, as node prints it: the class name and every component in order.
// node's inspect gets the fields with the caller's options, so the parameters inside show at the
// caller's depth; the console (whose options have no `compact`) gets an object of a class of that
// name, which it lays out at its own indentation.
// @name inspect
function inspect(depth, options, inspect) {
  if (typeof depth === "number" && depth < 0)
    return this;
  var constructor = this.constructor;
  var name = typeof constructor === "function" && typeof constructor.name === "string" && constructor.name ? constructor.name : "URL";
  var forNode = @isCallable(inspect) && @isObject(options) && "compact" in options;
  var View = forNode ? @undefined : { [name]: class {} }[name];
  var shown = forNode ? {} : new View();
  shown.href = this.href;
  shown.origin = this.origin;
  shown.protocol = this.protocol;
  shown.username = this.username;
  shown.password = this.password;
  shown.host = this.host;
  shown.hostname = this.hostname;
  shown.port = this.port;
  shown.pathname = this.pathname;
  shown.search = this.search;
  shown.searchParams = this.searchParams;
  shown.hash = this.hash;
  if (forNode)
    return name + " " + inspect(shown, options);
  View.prototype.@@toStringTag = name;
  return shown;
}

// URLSearchParams iterators' next(), stepping in script over the parameters' list
// ([true, name0, value0, ...], from `@searchParamsList`; its element 0 turns false once the
// parameters change, and the next step takes the new list): a step makes nothing natively and the
// result and the [name, value] pair are made here, where the engine allocates them inline. The
// iterator reads the live list by index, so pairs appended after it said done are still reached.
// @name next
function next() {
  var list = @isObject(this) ? @getByIdDirectPrivate(this, "searchParamsList") : @undefined;
  if (list === @undefined || list === null || list[0] !== true)
    list = @searchParamsList(this);
  var index = @getByIdDirectPrivate(this, "searchParamsIndex");
  var at = 2 * index + 1;
  if (at >= list.length)
    return { value: @undefined, done: true };
  @putByIdDirectPrivate(this, "searchParamsIndex", index + 1);
  // Kind: 0 entries, 1 keys, 2 values.
  var kind = @getByIdDirectPrivate(this, "searchParamsKind");
  if (kind === 0)
    return { value: [list[at], list[at + 1]], done: false };
  return { value: list[kind === 1 ? at : at + 1], done: false };
}
