// Prints each selector of the table with our tool and with lightningcss (as the selector of a
// rule "color: red", minified and not, with the case's targets, nested in the case's parent rule)
// and fails on a difference that is
// not marked known in the table. A known difference is marked "\t# known: reason" at its line end.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [tool, modules, tablePath] = process.argv.slice(2);
const require = createRequire(join(modules, 'x.js'));
const lightningcss = require('lightningcss');

const names = { android: 'android', chrome: 'chrome', edge: 'edge', firefox: 'firefox', ie: 'ie', ios_saf: 'ios_saf', opera: 'opera', safari: 'safari', samsung: 'samsung' };
const cases = [];
for (const raw of readFileSync(tablePath, 'utf8').split('\n')) {
  if (!raw.trim() || raw.startsWith('//')) continue;
  const [selector, ...rest] = raw.split('\t');
  let targets = '';
  let parent = '';
  let known = null;
  for (const field of rest) {
    if (field.startsWith('# known:')) known = field.slice(8).trim();
    else if (field.startsWith('parent: ')) parent = field.slice(8);
    else targets = field;
  }
  cases.push({ selector, targets, parent, known });
}

function lightningTargets(text) {
  if (!text) return undefined;
  const out = {};
  for (const item of text.split(',')) {
    const [name, version] = item.trim().split(/\s+/);
    const [major, minor = 0] = version.split('.').map(Number);
    out[names[name]] = (major << 16) | (minor << 8);
  }
  return out;
}

function reference(c, minify) {
  try {
    const result = lightningcss.transform({
      filename: 'case.css',
      code: Buffer.from(c.parent ? `${c.parent}{${c.selector}{color:red}}` : `${c.selector}{color:red}`),
      minify,
      targets: lightningTargets(c.targets),
    });
    return result.code.toString();
  } catch (error) {
    return null;
  }
}

const dir = mkdtempSync(join(tmpdir(), 'kiv-selectors-'));
const input = join(dir, 'cases.txt');
writeFileSync(input, cases.map((c) => [c.selector, c.targets, c.parent ? `parent: ${c.parent}` : ''].join('\t')).join('\n') + '\n');
const ours = execFileSync(tool, [input], { encoding: 'utf8', maxBuffer: 1 << 26 }).trim().split('\n').map((line) => JSON.parse(line));

let same = 0;
let knownCount = 0;
const unexpected = [];
cases.forEach((c, index) => {
  const mine = ours[index];
  const normal = reference(c, false);
  const minified = reference(c, true);
  const agree = normal === null ? mine.error !== undefined : mine.normal === normal && mine.minified === minified;
  const label = `${JSON.stringify(c.selector)}${c.targets ? ` [${c.targets}]` : ''}${c.parent ? ` in ${JSON.stringify(c.parent)}` : ''}`;
  if (agree) {
    same++;
    if (c.known) console.log(`now agrees (drop the known mark): ${label}`);
    return;
  }
  const detail = `${label}\n  ours:         ${JSON.stringify(mine)}\n  lightningcss: ${JSON.stringify({ normal, minified })}`;
  if (c.known) {
    knownCount++;
    console.log(`known difference (${c.known}): ${detail}`);
  } else {
    unexpected.push(detail);
  }
});
console.log(`${cases.length} selectors: ${same} print as lightningcss prints them, ${knownCount} known differences, ${unexpected.length} unexpected`);
for (const d of unexpected) console.log(`DIFFERENT: ${d}`);
process.exit(unexpected.length ? 1 : 0);
