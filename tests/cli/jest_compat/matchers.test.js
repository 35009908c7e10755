const { cases } = require("./record.js");

class Point { constructor(x) { this.x = x; } }
const thrower = () => { throw new TypeError("bad input"); };

describe("equality", () => {
  cases([
    ["toBe passes", () => expect(1).toBe(1)],
    ["toBe fails", () => expect(1).toBe(2)],
    ["toBe on objects fails", () => expect({ a: 1 }).toBe({ a: 1 })],
    ["not.toBe passes", () => expect(1).not.toBe(2)],
    ["not.toBe fails", () => expect(1).not.toBe(1)],
    ["toEqual passes", () => expect({ a: [1, { b: 2 }], c: undefined }).toEqual({ a: [1, { b: 2 }] })],
    ["toEqual fails", () => expect({ a: 1 }).toEqual({ a: 2 })],
    ["toEqual ignores classes", () => expect(new Point(1)).toEqual({ x: 1 })],
    ["toStrictEqual fails on classes", () => expect(new Point(1)).toStrictEqual({ x: 1 })],
    ["toStrictEqual fails on undefined keys", () => expect({ a: 1, b: undefined }).toStrictEqual({ a: 1 })],
    ["toStrictEqual passes", () => expect([1, [2]]).toStrictEqual([1, [2]])],
    ["toEqual on Map and Set", () => { expect(new Map([[1, { a: 1 }]])).toEqual(new Map([[1, { a: 1 }]])); expect(new Set([1, 2])).toEqual(new Set([2, 1])); }],
    ["toEqual on Dates and RegExps", () => { expect(new Date(5)).toEqual(new Date(5)); expect(/a/g).toEqual(/a/g); }],
    ["toEqual on Dates fails", () => expect(new Date(5)).toEqual(new Date(6))],
    ["toEqual NaN", () => expect([NaN]).toEqual([NaN])],
    ["toBe +0 and -0 fails", () => expect(0).toBe(-0)],
  ]);
});

describe("truthiness and types", () => {
  cases([
    ["toBeNull", () => expect(null).toBeNull()],
    ["toBeNull fails", () => expect(0).toBeNull()],
    ["toBeUndefined", () => expect(undefined).toBeUndefined()],
    ["toBeUndefined fails", () => expect(1).toBeUndefined()],
    ["toBeDefined fails", () => expect(undefined).toBeDefined()],
    ["toBeTruthy", () => expect("x").toBeTruthy()],
    ["toBeTruthy fails", () => expect(0).toBeTruthy()],
    ["toBeFalsy", () => expect("").toBeFalsy()],
    ["toBeFalsy fails", () => expect(1).toBeFalsy()],
    ["toBeNaN", () => expect(NaN).toBeNaN()],
    ["toBeNaN fails", () => expect(1).toBeNaN()],
    ["toBeInstanceOf", () => expect(new Point(1)).toBeInstanceOf(Point)],
    ["toBeInstanceOf fails", () => expect({}).toBeInstanceOf(Point)],
  ]);
});

describe("numbers", () => {
  cases([
    ["toBeGreaterThan", () => expect(2).toBeGreaterThan(1)],
    ["toBeGreaterThan fails", () => expect(1).toBeGreaterThan(1)],
    ["toBeGreaterThanOrEqual", () => expect(1).toBeGreaterThanOrEqual(1)],
    ["toBeGreaterThanOrEqual fails", () => expect(0).toBeGreaterThanOrEqual(1)],
    ["toBeLessThan", () => expect(1).toBeLessThan(2)],
    ["toBeLessThan fails", () => expect(2).toBeLessThan(2)],
    ["toBeLessThanOrEqual", () => expect(2n).toBeLessThanOrEqual(2n)],
    ["toBeLessThanOrEqual fails", () => expect(3).toBeLessThanOrEqual(2)],
    ["toBeCloseTo", () => expect(0.1 + 0.2).toBeCloseTo(0.3)],
    ["toBeCloseTo fails", () => expect(0.1).toBeCloseTo(0.3, 5)],
  ]);
});

describe("strings and containers", () => {
  cases([
    ["toMatch string", () => expect("hello world").toMatch("o w")],
    ["toMatch regexp fails", () => expect("hello").toMatch(/^w/)],
    ["toContain", () => { expect([1, 2, 3]).toContain(2); expect("abc").toContain("b"); }],
    ["toContain fails", () => expect([1, 2, 3]).toContain(4)],
    ["toContainEqual", () => expect([{ a: 1 }]).toContainEqual({ a: 1 })],
    ["toContainEqual fails", () => expect([{ a: 1 }]).toContainEqual({ a: 2 })],
    ["toHaveLength", () => expect("abc").toHaveLength(3)],
    ["toHaveLength fails", () => expect([1]).toHaveLength(2)],
    ["toHaveProperty", () => { expect({ a: { b: [1, 2] } }).toHaveProperty("a.b.1", 2); expect({ a: { b: 1 } }).toHaveProperty(["a", "b"]); }],
    ["toHaveProperty fails", () => expect({ a: 1 }).toHaveProperty("b")],
    ["toMatchObject", () => expect({ a: 1, b: { c: 2, d: 3 } }).toMatchObject({ b: { c: 2 } })],
    ["toMatchObject fails", () => expect({ a: 1 }).toMatchObject({ a: 2 })],
  ]);
});

describe("exceptions", () => {
  cases([
    ["toThrow", () => expect(thrower).toThrow()],
    ["toThrow with text", () => expect(thrower).toThrow("bad")],
    ["toThrow with class", () => expect(thrower).toThrow(TypeError)],
    ["toThrow with regexp", () => expect(thrower).toThrow(/input$/)],
    ["toThrow fails", () => expect(() => {}).toThrow()],
    ["toThrow wrong text fails", () => expect(thrower).toThrow("other")],
    ["not.toThrow fails", () => expect(thrower).not.toThrow()],
    ["toThrowError", () => expect(thrower).toThrowError("bad input")],
  ]);
});

describe("promises", () => {
  cases([
    ["resolves", () => expect(Promise.resolve(3)).resolves.toBe(3)],
    ["resolves fails", () => expect(Promise.resolve(3)).resolves.toBe(4)],
    ["rejects", () => expect(Promise.reject(new Error("no"))).rejects.toThrow("no")],
    ["rejects on a resolved promise fails", () => expect(Promise.resolve(1)).rejects.toBe(1)],
    ["resolves.not", () => expect(Promise.resolve(3)).resolves.not.toBe(4)],
  ]);
});

describe("asymmetric matchers", () => {
  cases([
    ["anything and any", () => expect({ a: 1, b: "x", c: () => 1 }).toEqual({ a: expect.anything(), b: expect.any(String), c: expect.any(Function) })],
    ["any fails", () => expect({ a: 1 }).toEqual({ a: expect.any(String) })],
    ["anything fails on null", () => expect(null).toEqual(expect.anything())],
    ["arrayContaining", () => expect([1, 2, 3]).toEqual(expect.arrayContaining([3, 1]))],
    ["arrayContaining fails", () => expect([1]).toEqual(expect.arrayContaining([2]))],
    ["objectContaining", () => expect({ a: 1, b: 2 }).toEqual(expect.objectContaining({ b: 2 }))],
    ["stringContaining and stringMatching", () => expect(["abc", "xyz"]).toEqual([expect.stringContaining("b"), expect.stringMatching(/^x/)])],
    ["not.objectContaining", () => expect({ a: 1 }).toEqual(expect.not.objectContaining({ a: 2 }))],
    ["closeTo", () => expect({ v: 0.30000001 }).toEqual({ v: expect.closeTo(0.3, 5) })],
  ]);
});

expect.extend({
  toBeEven(received) {
    const pass = received % 2 === 0;
    return { pass, message: () => `expected ${received} ${pass ? "not " : ""}to be even` };
  },
});

describe("extend and assertion counts", () => {
  cases([
    ["custom matcher", () => expect(2).toBeEven()],
    ["custom matcher fails", () => expect(3).toBeEven()],
    ["custom matcher negated", () => expect(3).not.toBeEven()],
    ["custom asymmetric matcher", () => expect({ n: 4 }).toEqual({ n: expect.toBeEven() })],
  ]);
  test("expect.assertions passes", () => { expect.assertions(2); expect(1).toBe(1); expect(2).toBe(2); });
  test("expect.assertions fails", () => { expect.assertions(2); expect(1).toBe(1); });
  test("expect.hasAssertions fails", () => { expect.hasAssertions(); });
});
