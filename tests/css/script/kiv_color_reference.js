// Checks Kiv.color's outputs (JSON on stdin) against lightningcss: the sRGB bytes of its fallback
// for old browsers, its Lab channels from lab(from X l a b), its sRGB channels (for hsl) from
// color(from X srgb r g b) and its printed text.
const path = require('path');
const { transform } = require(path.join(process.argv[2], 'lightningcss'));
const rows = JSON.parse(require('fs').readFileSync(0, 'utf8'));

const names = { navy: '000080', green: '008000', teal: '008080', indigo: '4b0082', maroon: '800000', purple: '800080',
  olive: '808000', gray: '808080', sienna: 'a0522d', brown: 'a52a2a', silver: 'c0c0c0', peru: 'cd853f', tan: 'd2b48c',
  orchid: 'da70d6', plum: 'dda0dd', violet: 'ee82ee', khaki: 'f0e68c', azure: 'f0ffff', wheat: 'f5deb3', beige: 'f5f5dc',
  salmon: 'fa8072', linen: 'faf0e6', red: 'ff0000', tomato: 'ff6347', coral: 'ff7f50', orange: 'ffa500', pink: 'ffc0cb',
  gold: 'ffd700', bisque: 'ffe4c4', snow: 'fffafa', ivory: 'fffff0' };

function print(value, targets) {
  const text = transform({ filename: 'a.css', code: Buffer.from(`.a{color:${value}}`), minify: !!targets, targets }).code.toString();
  if (!targets) return text.split('\n').find((l) => l.startsWith('  color: ')).slice(9, -1);
  return text.slice(text.indexOf('{') + 1, text.lastIndexOf('}')).split(';').map((d) => d.slice(d.indexOf(':') + 1));
}

function bytes(text) {
  if (names[text]) text = '#' + names[text];
  if (text === 'transparent') return [0, 0, 0, 0];
  if (text.startsWith('#')) {
    let hex = text.slice(1);
    if (hex.length <= 4) hex = [...hex].map((c) => c + c).join('');
    if (hex.length === 6) hex += 'ff';
    return [0, 2, 4, 6].map((i) => parseInt(hex.slice(i, i + 2), 16));
  }
  const m = text.match(/^rgba\((\d+),(\d+),(\d+),([\d.]+)\)$/);
  return [+m[1], +m[2], +m[3], Math.round(+m[4] * 255)];
}

function numbers(text) {
  return [...text.matchAll(/-?[\d.]+(e-?\d+)?|none|NaN/g)].map((m) => (m[0] === 'none' || m[0] === 'NaN' ? NaN : parseFloat(m[0])));
}

function hsl([r, g, b]) {
  const max = Math.max(r, g, b), min = Math.min(r, g, b), l = (max + min) / 2, d = max - min;
  if (d === 0) return [NaN, 0, l];
  const s = l === 0 || l === 1 ? 0 : (max - l) / Math.min(l, 1 - l);
  let h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return [h * 60, s, l];
}

const near = (a, b, tolerance) => (Number.isNaN(a) && Number.isNaN(b)) || Math.abs(a - b) <= tolerance * Math.max(1, Math.abs(b));
let failures = 0, checks = 0;
function check(ok, what) {
  checks++;
  if (!ok) {
    failures++;
    console.log('FAIL ' + what);
  }
}

for (const { input, outputs } of rows) {
  const old = print(input, { ie: 11 << 16 });
  const [r, g, b, a] = bytes(old[0]);
  const hex = '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
  check(outputs.css === print(input), `${input} css: ${outputs.css} vs ${print(input)}`);
  check(outputs.hex === hex, `${input} hex: ${outputs.hex} vs ${hex}`);
  check(outputs.HEX === hex.toUpperCase(), `${input} HEX: ${outputs.HEX}`);
  check(outputs.rgb === `rgb(${r}, ${g}, ${b})`, `${input} rgb: ${outputs.rgb} vs ${r},${g},${b}`);
  check(outputs.rgba.startsWith(`rgba(${r}, ${g}, ${b}, `) && near(numbers(outputs.rgba)[3], a / 255, 1e-6), `${input} rgba: ${outputs.rgba} vs alpha ${a}`);
  check(outputs.number === r * 65536 + g * 256 + b, `${input} number: ${outputs.number}`);
  check(JSON.stringify(outputs['[rgb]']) === JSON.stringify([r, g, b]), `${input} [rgb]`);
  check(JSON.stringify(outputs['[rgba]']) === JSON.stringify([r, g, b, a]), `${input} [rgba]: ${outputs['[rgba]']} vs ${a}`);
  check(JSON.stringify(outputs['{rgb}']) === JSON.stringify({ r, g, b }), `${input} {rgb}`);
  check(outputs['{rgba}'].r === r && near(outputs['{rgba}'].a, a / 255, 1e-6), `${input} {rgba}`);
  check(outputs['ansi-16m'] === `\x1b[38;2;${r};${g};${b}m`, `${input} ansi-16m`);
  const lab = numbers(print(`lab(from ${input} l a b)`));
  const ours = numbers(outputs.lab);
  check(near(ours[0], lab[0] / 100, 1e-4) && near(ours[1], lab[1], 1e-3) && near(ours[2], lab[2], 1e-3), `${input} lab: ${outputs.lab} vs ${lab}`);
  // hsl works on the colour mapped into sRGB: its reference is the colour of the old-browser bytes
  // when lightningcss had to map it, its exact sRGB channels otherwise.
  let srgb = numbers(print(`color(from ${input} srgb r g b)`)).slice(0, 3);
  const mapped = srgb.some((c) => c < 0 || c > 1);
  if (mapped) srgb = [r / 255, g / 255, b / 255];
  const expected = hsl(srgb);
  const hslOurs = numbers(outputs.hsl);
  const tolerance = mapped ? 2e-2 : 1e-4;
  check(near(hslOurs[0], expected[0], tolerance) && near(hslOurs[1], expected[1], tolerance) && near(hslOurs[2], expected[2], tolerance),
    `${input} hsl: ${outputs.hsl} vs ${expected}`);
}
console.log(`Kiv.color: ${rows.length} colours, ${checks} checks, ${failures} failures`);
process.exit(failures ? 1 : 0);
