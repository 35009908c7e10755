const { clamp, sign, average } = require("./math");

test("clamp keeps values in range", () => {
  expect(clamp(5, 0, 10)).toBe(5);
  expect(clamp(-5, 0, 10)).toBe(0);
});

test("sign", () => {
  expect(sign(-3)).toBe(-1);
  expect(sign(0)).toBe(0);
});

test("average", () => {
  expect(average([1, 2, 3])).toBe(2);
});
