// Kiv.color on a table of inputs in every output form, printed as JSON for kiv_color_reference.js.
const inputs = [
  'red', 'rebeccapurple', 'transparent', '#123', '#12345678', 'rgb(10 20 30 / 50%)', 'rgba(255, 128, 0, 0.25)',
  'hsl(120 100% 50%)', 'hsl(210 40% 96%)', 'hwb(200 30% 40%)', 'hwb(none 0% 0%)', 'lab(50% 20 30)', 'lab(29.2345% 39.3825 20.0664)',
  'lch(52.2345% 72.2 56.2)', 'oklab(59.686% 0.1009 0.1192)', 'oklch(60% 0.1 200)', 'oklch(0.5 0.4 30)',
  'color-mix(in srgb, red, blue)', 'color-mix(in oklch, red, blue)', 'rgb(from red r g calc(b + 128))', 'white', 'black', 'gray',
  'hsl(30 100% 50% / 0.1)', 'rgb(255 0 0 / none)',
];
const formats = ['css', 'hex', 'HEX', 'rgb', 'rgba', 'number', '[rgb]', '[rgba]', '{rgb}', '{rgba}', 'hsl', 'lab', 'ansi-16m'];
const rows = inputs.map((input) => {
  const outputs = {};
  for (const format of formats) outputs[format] = Kiv.color(input, format);
  return { input, outputs };
});
console.log(JSON.stringify(rows));
