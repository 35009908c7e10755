const { cases } = require("./record.js");
const order = [];

beforeAll(() => order.push("beforeAll"));
beforeEach(() => order.push("be"));
afterEach(() => order.push("ae"));

describe("outer", () => {
  describe("inner", () => {
    beforeEach(() => order.push("inner be"));
    afterEach(() => order.push("inner ae"));
    test("runs hooks in order", () => { order.push("test"); });
  });
  test.each([[1, 2], [2, 3]])("each %i", (a, b) => { order.push("each " + a); expect(a + 1).toBe(b); });
  test.skip("skipped", () => { throw new Error("ran"); });
  test.todo("later");
  it("it is test", () => {});
  test("done callback", (done) => { setTimeout(() => { expect(1).toBe(1); done(); }, 5); });
  test("async test", async () => { await new Promise((r) => setTimeout(r, 5)); });
  test("failing async test", async () => { await Promise.resolve(); throw new Error("async failure"); });
});

// Hooks of every scope, in the order both runners call them.
describe("order", () => {
  beforeAll(() => order.push("order beforeAll"));
  afterAll(() => order.push("order afterAll"));
  test("hooks ran in order", () => {
    expect(order.slice(0, 13)).toEqual(["beforeAll", "be", "inner be", "test", "inner ae", "ae", "be", "each 1", "ae", "be", "each 2", "ae", "be"]);
    expect(order.slice(-3)).toEqual(["ae", "order beforeAll", "be"]);
  });
});

describe.each([["a"], ["b"]])("each describe %s", (letter) => {
  test("has a letter", () => expect(typeof letter).toBe("string"));
});

describe("mock functions", () => {
  cases([
    ["jest.fn records calls", () => {
      const f = jest.fn((x) => x * 2);
      expect(f(2)).toBe(4);
      f(3);
      expect(f).toHaveBeenCalled();
      expect(f).toHaveBeenCalledTimes(2);
      expect(f).toHaveBeenCalledWith(3);
      expect(f).toHaveBeenLastCalledWith(3);
      expect(f).toHaveBeenNthCalledWith(1, 2);
      expect(f).toHaveReturnedWith(6);
      expect(f.mock.calls).toEqual([[2], [3]]);
      expect(f.mock.results[0]).toEqual({ type: "return", value: 4 });
    }],
    ["toHaveBeenCalled fails", () => expect(jest.fn()).toHaveBeenCalled()],
    ["toHaveBeenCalledWith fails", () => { const f = jest.fn(); f(1); expect(f).toHaveBeenCalledWith(2); }],
    ["toHaveBeenCalledTimes fails", () => { const f = jest.fn(); f(); expect(f).toHaveBeenCalledTimes(2); }],
    ["mockReturnValue and once", () => {
      const f = jest.fn().mockReturnValue(1).mockReturnValueOnce(2);
      expect([f(), f(), f()]).toEqual([2, 1, 1]);
    }],
    ["mockImplementation and reset", () => {
      const f = jest.fn().mockImplementation(() => "a");
      expect(f()).toBe("a");
      f.mockReset();
      expect(f()).toBeUndefined();
      expect(f.mock.calls).toHaveLength(1);
    }],
    ["mockResolvedValue", async () => { const f = jest.fn().mockResolvedValue(5); await expect(f()).resolves.toBe(5); }],
    ["spyOn and restore", () => {
      const object = { greet: (name) => "hi " + name };
      const spy = jest.spyOn(object, "greet");
      expect(object.greet("a")).toBe("hi a");
      expect(spy).toHaveBeenCalledWith("a");
      spy.mockImplementation(() => "mocked");
      expect(object.greet("b")).toBe("mocked");
      spy.mockRestore();
      expect(object.greet("c")).toBe("hi c");
    }],
    ["toHaveReturnedTimes", () => { const f = jest.fn(() => 1); f(); f(); expect(f).toHaveReturnedTimes(2); }],
  ]);
});
