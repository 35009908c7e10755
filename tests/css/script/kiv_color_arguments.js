// Kiv.color's argument handling: what it throws, what it clamps, wraps or returns as null.
const attempts = [
  () => Kiv.color(),
  () => Kiv.color('red', 5),
  () => Kiv.color('red', 'Hex'),
  () => Kiv.color('red', '[r,g,b]'),
  () => Kiv.color([1, 2], 'hex'),
  () => Kiv.color([1, 'x', 3], 'hex'),
  () => Kiv.color({ r: 1, g: 2 }, 'hex'),
  () => Kiv.color('not a colour'),
  () => Kiv.color('red blue', 'hex'),
  () => Kiv.color([300, -5, 12.9], '[rgba]'),
  () => Kiv.color(new Uint8Array([1, 2, 3, 4]), '[rgba]'),
  () => Kiv.color({ r: 1, g: 2, b: 3, a: 0.5 }, '[rgba]'),
  () => Kiv.color({ r: 1, g: 2, b: 3, a: 2 }, '[rgba]'),
  () => Kiv.color({ r: 1, g: 2, b: 3, a: '' }, '[rgba]'),
  () => Kiv.color(-1, '[rgba]'),
  () => Kiv.color(0x80ff8000, '{rgba}'),
  () => Kiv.color('rgb(1 2 3 / 50%)', '{rgba}'),
  () => Kiv.color(new String('#abc'), 'rgb'),
  () => Kiv.color('#abc', new String('rgb')),
  () => Kiv.color('currentcolor', 'number'),
  () => Kiv.color('light-dark(red, blue)', '[rgb]'),
  () => Kiv.color('red', null),
  () => Kiv.color('red', 'ansi_16'),
  () => Kiv.color('red', 'ansi256'),
];
for (const attempt of attempts) {
  try {
    console.log(JSON.stringify(attempt()));
  } catch (error) {
    console.log(`${error.name} ${error.code ?? ''}: ${error.message}`);
  }
}
