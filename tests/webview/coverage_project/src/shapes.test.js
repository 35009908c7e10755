const { parseShape } = require("./shapes");

test("parses a rectangle", () => {
  const shape = parseShape("rect 2 3");
  expect(shape.area()).toBe(6);
  expect(shape.describe(false)).toBe("rectangle");
});

test("unknown shapes", () => {
  expect(parseShape("circle 1")).toBe(null);
});
