// Every entry of the web-platform-tests URLPattern data (urlpatterntestdata.json in the folder
// given as the first argument), checked the way WPT's own harness checks it: one subtest per
// entry, with the harness's defaults for the components an entry leaves out and its assertions'
// rules (same-value equality, an exact set of own properties for exec() results, a TypeError
// whose constructor is TypeError itself). Prints each failing subtest and the count.
const data = require(process.argv[2] + "/urlpatterntestdata.json");

const kComponents = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];
// A component given in an init dictionary makes every later one a wildcard instead of the base URL's.
const EARLIER_COMPONENTS = {
  protocol: [],
  hostname: ["protocol"],
  port: ["protocol", "hostname"],
  username: [],
  password: [],
  pathname: ["protocol", "hostname", "port"],
  search: ["protocol", "hostname", "port", "pathname"],
  hash: ["protocol", "hostname", "port", "pathname", "search"],
};

class AssertionError extends Error {}
const show = (v) => (typeof v === "string" ? JSON.stringify(v) : String(v));
const assert = (ok, message) => { if (!ok) throw new AssertionError(message); };
const assert_equals = (actual, expected, description) =>
  assert(typeof actual === typeof expected && Object.is(actual, expected),
    `${description}: expected ${show(expected)} but got ${show(actual)}`);
const assert_throws_js = (constructor, fn, description) => {
  let thrown = false, error;
  try { fn(); } catch (e) { thrown = true; error = e; }
  assert(thrown, `${description}: did not throw`);
  assert((typeof error === "object" || typeof error === "function") && error !== null &&
    error.constructor === constructor && error.name === constructor.name,
  `${description}: threw ${show(error)}, not a ${constructor.name}`);
};
const assert_object_equals = (actual, expected, description) => {
  assert(typeof actual === "object" && actual !== null, `${description}: value is ${show(actual)}, expected object`);
  const check = (a, e, stack) => {
    stack.push(a);
    for (const p in a) {
      assert(Object.prototype.hasOwnProperty.call(e, p), `${description}: unexpected property ${p}`);
      if (typeof a[p] === "object" && a[p] !== null) {
        if (!stack.includes(a[p])) check(a[p], e[p], stack);
      } else {
        assert(Object.is(a[p], e[p]), `${description}: property ${p} expected ${show(e[p])} got ${show(a[p])}`);
      }
    }
    for (const p in e) assert(Object.prototype.hasOwnProperty.call(a, p), `${description}: expected property ${p} missing`);
    stack.pop();
  };
  check(actual, expected, []);
};

function runEntry(entry) {
  if (entry.expected_obj === "error") {
    assert_throws_js(TypeError, () => new URLPattern(...entry.pattern), "URLPattern() constructor");
    return;
  }
  const pattern = new URLPattern(...entry.pattern);
  entry.expected_obj = entry.expected_obj || {};
  for (const component of kComponents) {
    let expected = entry.expected_obj[component];
    if (expected == undefined) {
      let baseURL = null;
      if (entry.pattern.length > 0 && entry.pattern[0].baseURL) baseURL = new URL(entry.pattern[0].baseURL);
      else if (entry.pattern.length > 1 && typeof entry.pattern[1] === "string") baseURL = new URL(entry.pattern[1]);
      if (entry.exactly_empty_components && entry.exactly_empty_components.includes(component)) {
        expected = "";
      } else if (typeof entry.pattern[0] === "object" && entry.pattern[0][component]) {
        expected = entry.pattern[0][component];
      } else if (typeof entry.pattern[0] === "object" && EARLIER_COMPONENTS[component].some((c) => c in entry.pattern[0])) {
        expected = "*";
      } else if (baseURL && component !== "username" && component !== "password") {
        let baseValue = baseURL[component];
        // The URL getters carry the separators the pattern strings leave out.
        if (component === "protocol") baseValue = baseValue.substring(0, baseValue.length - 1);
        else if (component === "search" || component === "hash") baseValue = baseValue.substring(1, baseValue.length);
        expected = baseValue;
      } else {
        expected = "*";
      }
    }
    assert_equals(pattern[component], expected, `compiled pattern property '${component}'`);
  }

  if (entry.expected_match === "error") {
    assert_throws_js(TypeError, () => pattern.test(...entry.inputs), "test() result");
    assert_throws_js(TypeError, () => pattern.exec(...entry.inputs), "exec() result");
    return;
  }
  assert_equals(pattern.test(...entry.inputs), !!entry.expected_match, "test() result");
  const result = pattern.exec(...entry.inputs);
  if (!entry.expected_match || typeof entry.expected_match !== "object") {
    assert_equals(result, entry.expected_match, "exec() failed match result");
    return;
  }
  if (!entry.expected_match.inputs) entry.expected_match.inputs = entry.inputs;
  assert_equals(result.inputs.length, entry.expected_match.inputs.length, "exec() result.inputs.length");
  for (let i = 0; i < result.inputs.length; ++i) {
    const input = result.inputs[i];
    const expectedInput = entry.expected_match.inputs[i];
    if (typeof input === "string") {
      assert_equals(input, expectedInput, `exec() result.inputs[${i}]`);
      continue;
    }
    for (const component of kComponents)
      assert_equals(input[component], expectedInput[component], `exec() result.inputs[${i}][${component}]`);
  }
  for (const component of kComponents) {
    let expected = entry.expected_match[component];
    // A component the data leaves out matched the empty input: a wildcard captures it as group 0,
    // an exactly empty pattern captures nothing.
    if (!expected) {
      expected = { input: "", groups: {} };
      if (!entry.exactly_empty_components || !entry.exactly_empty_components.includes(component)) expected.groups["0"] = "";
    }
    // The data writes null for a group that did not take part, which is undefined in the result.
    for (const key in expected.groups) if (expected.groups[key] === null) expected.groups[key] = undefined;
    assert_object_equals(result[component], expected, `exec() result for ${component}`);
  }
}

let passed = 0, failed = 0;
for (const [index, entry] of data.entries()) {
  const name = `Pattern: ${JSON.stringify(entry.pattern)} Inputs: ${JSON.stringify(entry.inputs)}`;
  try {
    runEntry(entry);
    passed++;
  } catch (e) {
    failed++;
    console.log(`FAIL ${index} ${name}\n  ${e instanceof AssertionError ? e.message : "threw " + show(e)}`);
  }
}
console.log(`urlpatterntestdata: ${passed} of ${passed + failed} subtests passed`);
