// A module whose text the engine runs reprinted: comments, blank lines and odd spacing go.
interface Counted { count: number }
type Step = (x: number) => number;
function target(x: number): number
{
  // the next line holds the breakpoint
  let   y =   x + 1;
  const counted: Counted = { count: y };
  y = y * 2;   return y;
}

module.exports = { target } satisfies Record<string, Step>;
