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

// URLSearchParams iterators' next(): the result is made here, where a for-of loop that inlines
// next() needs no object for it. `@searchParamsStep` moves the iterator: the name, the value or
// the [name, value] pair, or undefined once done.
// @name next
function next() {
  var value = @searchParamsStep(this);
  if (value === @undefined)
    return { value: @undefined, done: true };
  return { value: value, done: false };
}
