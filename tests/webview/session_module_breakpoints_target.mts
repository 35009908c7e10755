// An ES module; the TypeScript one beside it has its lines.
interface Shape { side: number }
type Squared = number;
export function square(shape: Shape): Squared {
  const side: number = shape.side;
  return side * side;
}
