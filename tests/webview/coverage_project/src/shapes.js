const { clamp } = require("./math");

class Rectangle {
  constructor(width, height) {
    this.width = clamp(width, 0, 1000);
    this.height = clamp(height, 0, 1000);
  }

  area() {
    return this.width * this.height;
  }

  describe(verbose) {
    const name = this.width === this.height ? "square" : "rectangle";
    if (verbose) {
      return `${name} ${this.width}x${this.height}`;
    }
    return name;
  }
}

function parseShape(text) {
  const [kind, ...sizes] = text.split(" ");
  switch (kind) {
    case "rect":
      return new Rectangle(Number(sizes[0]), Number(sizes[1]));
    case "square":
      return new Rectangle(Number(sizes[0]), Number(sizes[0]));
    default:
      return null;
  }
}

module.exports = { Rectangle, parseShape };
