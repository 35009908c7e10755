function clamp(value, low, high) {
  if (value < low) {
    return low;
  } else if (value > high) {
    return high;
  }
  return value;
}

const sign = (n) => (n < 0 ? -1 : n > 0 ? 1 : 0);

function average(values) {
  if (values.length === 0) throw new Error("no values");
  let sum = 0;
  for (const value of values) sum += value;
  return sum / values.length;
}

function unusedHelper(text) {
  return text.trim().toUpperCase();
}

module.exports = { clamp, sign, average, unusedHelper };
