// The cases both sides run: one input fixture, the Image calls, and sharp's calls for the same work.
const { join } = require("node:path");
exports.fixture = name => join(__dirname, "..", "fixtures", name);
exports.cases = [
  { name: "resize-width", input: "gradient.png", kiv: i => i.resize(20), sharp: s => s.resize(20) },
  { name: "resize-fill", input: "gradient.jpg", kiv: i => i.resize(20, 10), sharp: s => s.resize(20, 10, { fit: "fill" }) },
  { name: "resize-inside", input: "gradient.webp", kiv: i => i.resize(25, 25, { fit: "inside" }), sharp: s => s.resize(25, 25, { fit: "inside" }) },
  { name: "resize-up-nearest", input: "gradient.png", kiv: i => i.resize(80, 60, { filter: "nearest" }), sharp: s => s.resize(80, 60, { fit: "fill", kernel: "nearest" }) },
  { name: "rotate-90", input: "gradient.png", kiv: i => i.rotate(90), sharp: s => s.rotate(90) },
  // sharp mirrors before it rotates; we rotate first, which is its flop before the rotation.
  { name: "rotate-270-flip", input: "gradient.png", kiv: i => i.rotate(270).flip(), sharp: s => s.flop().rotate(270) },
  { name: "flop", input: "gradient.webp", kiv: i => i.flop(), sharp: s => s.flop() },
  { name: "auto-orient", input: "orientation6.jpg", kiv: i => i, sharp: s => s.rotate() },
  // sharp scales lightness in LCh, we scale the channels: close, not equal.
  { name: "brightness", input: "gradient.png", kiv: i => i.modulate({ brightness: 1.2 }), sharp: s => s.modulate({ brightness: 1.2 }), minimum: 20 },
];
