// The styling functions handed to custom inspect functions: one wraps text in the SGR codes that
// `inspect.styles` (style type -> colour name) and `inspect.colors` (colour name -> [start, end])
// give, both read on every call; the other leaves the text unchanged.

function createStylizeWithColor(inspect) {
  return function stylizeWithColor(str, styleType) {
    var style = inspect.styles?.[styleType];
    if (style !== @undefined) {
      var color = inspect.colors?.[style];
      if (color !== @undefined)
        return "\u001b[" + color[0] + "m" + str + "\u001b[" + color[1] + "m";
    }
    return str;
  };
}

function stylizeNoColor(str) {
  return str;
}
