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
