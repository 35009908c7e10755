// Prints how lightningcss prints each colour of a case file in a `color` declaration, per
// configuration: "config<TAB>case<TAB>value|value..." with the fallback copies first.
const path = require('path');
const fs = require('fs');
const [lightningDir, casesFile, mode] = process.argv.slice(2);
// With "raw", each case is a custom property's value and the whole minified rule is printed.
const raw = mode === 'raw';
const { transform } = require(path.join(lightningDir, 'lightningcss'));
const { configurations } = require('./color_configurations.json');

const cases = fs.readFileSync(casesFile, 'utf8').split('\n').filter((l) => l && !l.startsWith("# "));
const out = [];
for (const config of configurations) {
  for (const line of cases) {
    const withoutTargets = line.startsWith('~ ');
    const value = withoutTargets ? line.slice(2) : line;
    if (withoutTargets && config.targets)
      continue;
    let printed;
    try {
      const result = transform({
        filename: 'case.css',
        code: Buffer.from(raw ? `.a{--x:${value}}` : `.a{color:${value}}`),
        minify: raw || config.minify,
        targets: config.targets,
      });
      const text = result.code.toString();
      if (raw) {
        out.push(`${config.name}\t${value}\t${text.replaceAll("--lightningcss-", "--kivcss-")}`);
        continue;
      }
      let values;
      if (config.minify) {
        const body = text.slice(text.indexOf('{') + 1, text.lastIndexOf('}'));
        values = body.split(';').map((d) => d.slice(d.indexOf(':') + 1));
      } else {
        values = text.split('\n').filter((l) => l.startsWith('  color: ')).map((l) => l.slice(9, -1));
      }
      printed = values.join('|').replaceAll('--lightningcss-', '--kivcss-');
    } catch (e) {
      printed = '!error';
    }
    out.push(`${config.name}\t${value}\t${printed}`);
  }
}
process.stdout.write(out.join('\n') + '\n');
