// Refusals and failure bodies of mocks, spies, fake timers and the matchers that read mocks: each
// row is a call and a text its error message must hold.
import { test, expect, mock, jest, vi, spyOn } from "kiv:test";

const called = (...calls) => { const f = jest.fn((x) => { if (x === "throw") throw new Error("boom"); return x; }); for (const args of calls) { try { f(...args); } catch {} } return f; };
const withGetter = { get x() { return 1; } };

test.each([
  ["non-callable implementation", () => mock().mockImplementation(5)(), "Expected mock implementation to be callable"],
  ["withImplementation without a callback", () => mock().withImplementation(() => 1), "Expected mock implementation to be callable"],
  ["spyOn on a getter", () => spyOn(withGetter, "x"), "spyOn(target, prop) does not support accessor properties yet"],
  ["spyOn on a number", () => spyOn(5, "x"), "spyOn(target, prop) expects a target object and a property key"],
  ["spyOn without a key", () => jest.spyOn({}), "spyOn(target, prop) expects a target object and a property key"],
  ["advance without fake timers", () => jest.advanceTimersByTime(1), "Fake timers are not active. Call useFakeTimers() first."],
  ["run all without fake timers", () => vi.runAllTimers(), "Fake timers are not active. Call useFakeTimers() first."],
  ["count without fake timers", () => jest.getTimerCount(), "Fake timers are not active. Call useFakeTimers() first."],
  ["options that are not an object", () => jest.useFakeTimers(5), "useFakeTimers() expects an options object"],
  ["a string as now", () => jest.useFakeTimers({ now: "2020" }), "'now' must be a number or Date"],
  ["called with an argument", () => expect(called()).toHaveBeenCalled(1), "toHaveBeenCalled() must not have an argument"],
  ["times not an integer", () => expect(called()).toHaveBeenCalledTimes(1.5), "toHaveBeenCalledTimes() requires 1 non-negative integer argument"],
  ["call 0", () => expect(called()).toHaveBeenNthCalledWith(0, 1), "toHaveBeenNthCalledWith() first argument must be a positive integer"],
  ["returned with an argument", () => expect(called()).toReturn(1), "toHaveReturned() must not have an argument"],
  ["returned n below 1", () => expect(called()).toHaveNthReturnedWith(0, 1), "toHaveNthReturnedWith() n must be greater than 0"],
  ["not a mock", () => expect({}).toHaveBeenCalled(), "Expected value must be a mock function: {}"],
  ["not a mock, compared", () => expect({}).toHaveBeenCalledWith(1), "\n\nMatcher error: received value must be a mock function\nReceived: {}"],
  ["uncalled", () => expect(called()).toBeCalled(), "Expected number of calls: >= 1\nReceived number of calls: 0\n"],
  ["called with, never called", () => expect(called()).toHaveBeenCalledWith(1), "Expected: [ 1 ]\nBut it was not called."],
  ["called with, two calls", () => expect(called([1], [2])).toHaveBeenCalledWith(3),
    "    Expected: [ 3 ]\n    Received:\n              1: [ 1 ]\n              2: [ 2 ]\n\n    Number of calls: 2\n"],
  ["not called with", () => expect(called([1])).not.toHaveBeenCalledWith(1), "Expected mock function not to have been called with: [ 1 ]\nBut it was."],
  ["call 3 of one", () => expect(called([1])).toHaveBeenNthCalledWith(3, 1), "The mock function was called 1 time, but call 3 was requested."],
  ["returned, only call threw", () => expect(called(["throw"])).toHaveReturned(),
    "Expected number of succesful returns: >= 1\nReceived number of succesful returns:    0\nReceived number of calls:                1\n"],
  ["returned with, a call threw", () => expect(called([1], ["throw"])).toHaveReturnedWith(2),
    "Some calls errored:\n\n    Expected: 2\n    Received:\n            1: 1\n            2: function call threw an error: [Error: boom]\n\n    Number of returns: 1\n    Number of calls:   2\n"],
  ["returned with, one call", () => expect(called([1])).toHaveReturnedWith(2), "Expected: 2\nReceived: 1"],
  ["returned with, two calls", () => expect(called([1], [3])).toHaveReturnedWith(2), "    Expected: 2\n    Received:\n              1: 1\n              2: 3\n\n    Number of returns: 2\n"],
  ["last call threw", () => expect(called([1], ["throw"])).toHaveLastReturnedWith(1), "The last call threw an error: [Error: boom]\n"],
  ["last returned, never called", () => expect(called()).toHaveLastReturnedWith(1), "expect(received).toHaveBeenLastReturnedWith(expected)\n\nThe mock function was not called."],
  ["nth returned, never called", () => expect(called()).toHaveNthReturnedWith(1, 1), "The mock function was called 0 times, but call 1 was requested.\n"],
  ["nth returned threw", () => expect(called(["throw"])).toHaveNthReturnedWith(1, 1), "Call 1 threw an error: [Error: boom]\n"],
  ["array of size, not an integer", () => expect([1]).toBeArrayOfSize(1.5), "toBeArrayOfSize() requires the first argument to be a number"],
  ["array of size fails", () => expect("ab").toBeArrayOfSize(2), "expect(received).toBeArrayOfSize()\n\nReceived: \"ab\"\n"],
  ["odd fails", () => expect(2).toBeOdd(), "expect(received).toBeOdd()\n\nReceived: 2\n"],
  ["chained promise modifiers", () => expect.resolvesTo.rejectsTo, "expect.rejectsTo: already called expect.resolvesTo on this chain"],
  ["resolvesTo on a rejected promise", () => expect(Promise.reject(1)).toEqual(expect.resolvesTo.any(Number)), "toEqual"],
])("%s", (name, call, text) => {
  expect(call).toThrow(text);
  jest.useRealTimers();
});

test("values that pass", () => {
  for (const even of [-0, 0n, 2 ** 60, 4, -2]) expect(even).toBeEven();
  for (const odd of [-3, 1, 3n]) expect(odd).toBeOdd();
  for (const neither of [Infinity, NaN, "2", 1.5]) { expect(neither).not.toBeEven(); expect(neither).not.toBeOdd(); }
  expect([1, 2]).toBeArrayOfSize(2);
  expect(Promise.resolve(3)).toEqual(expect.resolvesTo.any(Number));
  expect(Promise.reject(new Error("x"))).toEqual(expect.rejectsTo.objectContaining({ message: "x" }));
  expect(3).toEqual(expect.not.resolvesTo.any(Number));
  expect(5).toEqual(expect.not.any(String));
  expect("0.3").not.toEqual(expect.not.closeTo(0.3));
  expect(0.5).toEqual(expect.not.closeTo(0.3));
  const saved = expect.not;
  saved.resolvesTo;
  expect("x").toEqual(saved.stringContaining("y"));
  // A mock whose implementation is still running has an incomplete result: no return yet.
  const f = jest.fn(() => { expect(f).not.toHaveReturned(); return 1; });
  f();
  expect(f).toHaveReturnedTimes(1);
});

test("mocks and spies", () => {
  expect(mock(42)()).toBe(42);
  const f = mock().mockImplementation(5);
  expect(() => f(1)).toThrow();
  expect(f.mock.calls).toEqual([[1]]);
  expect(f.mock.results).toEqual([]);
  // resetAllMocks forgets implementations as well as calls; clearAllMocks keeps them.
  const kept = jest.fn(() => 1), reset = jest.fn().mockReturnValue(2);
  kept(); jest.clearAllMocks();
  expect(kept.mock.calls).toEqual([]);
  expect(kept()).toBe(1);
  reset(); vi.resetAllMocks();
  expect(reset()).toBeUndefined();
  expect(reset.mock.calls).toEqual([[]]);
  // A plain property: reads and writes go through the spy.
  const object = { value: 5 };
  const spy = spyOn(object, "value");
  expect(object.value).toBe(5);
  object.value = 7;
  expect(spy.mock.calls).toEqual([[], [7]]);
  spy.mockReturnValue(9);
  expect(object.value).toBe(9);
  expect(spyOn(object, "value")).toBe(spy);
  spy.mockRestore();
  expect(Object.getOwnPropertyDescriptor(object, "value")).toEqual({ value: 5, writable: true, enumerable: true, configurable: true });
});

test("fake timers", () => {
  const start = new Date(2020, 0, 1);
  expect(jest.useFakeTimers({ now: start })).toBe(jest);
  expect(vi.useFakeTimers()).toBe(vi);
  expect(setTimeout.clock).toBe(true);
  jest.setSystemTime(start);
  const fired = [];
  setTimeout(() => fired.push("zero"), 0);
  jest.advanceTimersByTime(0);
  expect(fired).toEqual(["zero"]);
  setTimeout(() => fired.push("later"), 100);
  jest.advanceTimersByTime(99);
  expect(fired).toEqual(["zero"]);
  jest.advanceTimersByTime(1);
  expect(fired).toEqual(["zero", "later"]);
  expect(jest.getTimerCount()).toBe(0);
  // An invalid date leaves the clock alone; a negative number clears a set time.
  const before = Date.now();
  jest.setSystemTime(new Date(NaN));
  expect(Date.now()).toBe(before);
  jest.setSystemTime("2021-02-03T00:00:00Z");
  expect(Date.now()).toBe(Date.UTC(2021, 1, 3));
  jest.useRealTimers();
  expect(setTimeout.clock).toBeUndefined();
  jest.setSystemTime(-1);
  expect(Math.abs(Date.now() - new (globalThis.Date)().getTime())).toBeLessThan(1000);
});

// performance.now() reads 0 once fake timers are on, then the fake time that passed (a set date is
// no time passing), marks with it; real timers give the real clock back.
test("performance clock under fake timers", () => {
  const real = performance.now();
  jest.useFakeTimers();
  expect(performance.now()).toBe(0);
  const readings = [];
  setTimeout(() => readings.push(performance.now()), 40);
  jest.advanceTimersByTime(100);
  expect(readings).toEqual([40]);
  expect(performance.now()).toBe(100);
  jest.setSystemTime(new Date(2030, 0, 1));
  expect(performance.now()).toBe(100);
  expect(performance.mark("fake clock").startTime).toBe(100);
  performance.clearMarks("fake clock");
  setInterval(() => {}, 10);
  jest.advanceTimersToNextTimer();
  expect(performance.now()).toBe(110);
  jest.clearAllTimers();
  jest.useRealTimers();
  expect(performance.now()).toBeGreaterThanOrEqual(real);
});
