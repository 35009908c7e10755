// An ES module; the TypeScript one beside it has its lines.


export function square(shape) {
  const side = shape.side;
  return side * side;
}
