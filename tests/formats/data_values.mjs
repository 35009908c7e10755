// Deep equality of parsed data values: numbers by value (NaN equals NaN, 0 equals -0), objects
// by their own keys whatever their order, arrays item by item.
export function same(a, b) {
  if (typeof a === "number" && typeof b === "number")
    return a === b || (Number.isNaN(a) && Number.isNaN(b));
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object")
    return a === b;
  if (Array.isArray(a) !== Array.isArray(b))
    return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length)
    return false;
  return keys.every(key => Object.hasOwn(b, key) && same(a[key], b[key]));
}
