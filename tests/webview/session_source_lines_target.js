// A module whose text the engine runs reprinted: comments, blank lines and odd spacing go.


function target(x)
{
  // the next line holds the breakpoint
  let   y =   x + 1;

  y = y * 2;   return y;
}

module.exports = { target };
