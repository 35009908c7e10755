const { labels, later } = require("./format");

test("labels of visible items", () => {
  expect(labels([{ name: "a", visible: true }, { visible: false }], { prefix: "> " })).toEqual(["> a"]);
});

test("later", async () => {
  expect(await later(3)).toBe("3");
});
