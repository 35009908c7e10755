// Prints every case of rule_cases.txt and declaration_cases.txt through our printer and lightningcss's (minified and not),
// the grid declarations of grid_cases.txt, the cases of rule_target_cases.txt and declaration_target_cases.txt for Chrome 60, Safari 11 and Firefox 60, those of
// rule_is_target_cases.txt for Chrome 100, Safari 15 and Firefox 100, and the
// declaration blocks of declaration_block_cases.txt (plain) and declaration_block_target_cases.txt (for old browsers),
// the gradients of gradient_target_cases.txt for browsers that need them prefixed, the image sets of
// image_set_target_cases.txt, and the CSS modules of
// module_cases.txt (their sheets and names), and compares. A case listed in rule_known_differences.txt with its reason may differ; any other
// difference fails, and so does output of ours that lightningcss cannot read back.
//   node rule_differential.mjs <css_sheet_print> <lightningcss folder>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const [tool, lightningcssDir] = process.argv.slice(2);
const { transform } = createRequire(import.meta.url)(path.join(lightningcssDir, 'lightningcss'));

const lines = (name) => readFileSync(path.join(here, name), 'utf8').split('\n').filter((line) => line.length > 0);
const known = new Map();
for (const line of readFileSync(path.join(here, 'rule_known_differences.txt'), 'utf8').split('\n')) {
    if (line.startsWith('#') || !line.includes('\t')) continue;
    const [text, reason] = line.split('\t');
    known.set(text, reason);
}

const tables = [
    { file: 'rule_cases.txt', flags: [], targets: undefined, label: '' },
    { file: 'declaration_cases.txt', flags: [], targets: undefined, label: '' },
    {
        file: 'rule_target_cases.txt',
        flags: ['--targets', 'chrome=60,safari=11,firefox=60'],
        targets: { chrome: 60 << 16, safari: 11 << 16, firefox: 60 << 16 },
        label: ' [chrome 60, safari 11, firefox 60]',
    },
    // For browsers that read :is() but not every selector: same-weight lists are wrapped in :is().
    {
        file: 'rule_is_target_cases.txt',
        flags: ['--targets', 'chrome=100,safari=15,firefox=100'],
        targets: { chrome: 100 << 16, safari: 15 << 16, firefox: 100 << 16 },
        label: ' [chrome 100, safari 15, firefox 100]',
    },
    // Declarations for recent browsers that still lack some colours or read a property prefixed.
    {
        file: 'declaration_recent_target_cases.txt',
        flags: ['--targets', 'chrome=100,safari=15,firefox=100'],
        targets: { chrome: 100 << 16, safari: 15 << 16, firefox: 100 << 16 },
        label: ' [chrome 100, safari 15, firefox 100]',
    },
    // Grid values typed and printed shortest, and the longhands merged into their shorthands.
    { file: 'grid_cases.txt', flags: [], targets: undefined, label: '' },
    // Declaration blocks through the property handlers, and for browsers old enough to need
    // prefixes, legacy flexbox, system-ui fallbacks and physical sides.
    { file: 'declaration_block_cases.txt', flags: [], targets: undefined, label: '' },
    {
        file: 'declaration_block_target_cases.txt',
        flags: ['--targets', 'chrome=50,safari=4,firefox=20,ie=10'],
        targets: { chrome: 50 << 16, safari: 4 << 16, firefox: 20 << 16, ie: 10 << 16 },
        label: ' [chrome 50, safari 4, firefox 20, ie 10]',
    },
    // Gradients for browsers that read them only prefixed (-webkit-, -moz-, -o-) or as -webkit-gradient().
    {
        file: 'gradient_target_cases.txt',
        flags: ['--targets', 'chrome=20,firefox=10,opera=12,safari=5'],
        targets: { chrome: 20 << 16, firefox: 10 << 16, opera: 12 << 16, safari: 5 << 16 },
        label: ' [chrome 20, firefox 10, opera 12, safari 5]',
    },
    // Image sets for browsers that read them only as -webkit-image-set(), some of which also need
    // the gradients in them prefixed.
    {
        file: 'image_set_target_cases.txt',
        flags: ['--targets', 'chrome=25,opera=15'],
        targets: { chrome: 25 << 16, opera: 15 << 16 },
        label: ' [chrome 25, opera 15]',
    },
    // CSS modules of a.module.css (grid names and dashed identifiers local): the printed sheets, the
    // exported names and the custom properties taken from other files. The names generated for
    // those hash differently here and in the reference, so both are compared by what they stand for.
    {
        file: 'module_cases.txt',
        flags: ['--module', 'm_[local]', '--dashed-idents'],
        targets: undefined,
        label: ' [css module]',
        cssModules: { pattern: 'm_[local]', dashedIdents: true },
    },
    {
        file: 'declaration_target_cases.txt',
        flags: ['--targets', 'chrome=60,safari=11,firefox=60'],
        targets: { chrome: 60 << 16, safari: 11 << 16, firefox: 60 << 16 },
        label: ' [chrome 60, safari 11, firefox 60]',
    },
];
// A module's output with each generated reference name replaced by what it stands for.
function named(text, references) {
    for (const [generated, [name, file]] of Object.entries(references))
        text = text.replaceAll(generated, `--{${name} from ${file}}`);
    return text;
}
let same = 0, listed = 0, failures = 0, total = 0, commas = 0;
// Minified, values kept as tokens (outside custom properties) lose the spaces beside their commas,
// which lightningcss 1.33 keeps: outputs that differ by those spaces alone, ours the shorter, agree.
const squeezed = (text) => text.replace(/ *, */g, ',');
const perTable = [];
for (const table of tables) {
const sameBefore = same, listedBefore = listed, commasBefore = commas, failuresBefore = failures;
const cases = lines(table.file);
const perCase = table.cssModules ? 3 : 2;
total += cases.length * perCase;
const ours = execFileSync(tool, [...table.flags, '--lines', path.join(here, table.file)], { encoding: 'utf8' }).split('\n');
let theirNames = {};
function reference(code, minify) {
    try {
        // The variables that lowered light-dark() colours read carry our own name.
        const result = transform({ filename: table.cssModules ? 'a.module.css' : 'case.css', code: Buffer.from(code), minify, targets: table.targets, cssModules: table.cssModules });
        const out = result.code.toString();
        if (table.cssModules) {
            const exports = Object.fromEntries(Object.entries(result.exports).map(([name, value]) => [name, value.name]).sort());
            const references = Object.fromEntries(Object.entries(result.references).map(([key, value]) => [key, [value.name.slice(2), value.specifier]]));
            theirNames = { exports, references };
        }
        return JSON.stringify(out.replaceAll('--lightningcss-light', '--kivcss-light').replaceAll('--lightningcss-dark', '--kivcss-dark'));
    } catch (error) {
        theirNames = 'ERR';
        return 'ERR ' + error.message;
    }
}
cases.forEach((code, index) => {
    let ourNames = 'ERR';
    if (table.cssModules && ours[index * 3 + 2] !== 'ERR')
        ourNames = JSON.parse(ours[index * 3 + 2]);
    for (const output of table.cssModules ? [false, true, 'names'] : [false, true]) {
        const minify = output === true;
        let mine = ours[index * perCase + (output === 'names' ? 2 : minify ? 1 : 0)];
        let theirs = reference(code, minify);
        if (table.cssModules && output !== 'names') {
            if (ourNames !== 'ERR')
                mine = named(mine, ourNames.references);
            if (theirNames !== 'ERR')
                theirs = named(theirs, theirNames.references);
        }
        if (output === 'names') {
            const canonical = (names) => names === 'ERR' ? 'ERR' : JSON.stringify({ exports: names.exports, references: Object.values(names.references).sort() });
            mine = canonical(ourNames);
            theirs = canonical(theirNames);
        }
        const agree = mine === theirs || (mine.startsWith('ERR') && theirs.startsWith('ERR'));
        if (output !== 'names' && !mine.startsWith('ERR')) {
            const reread = reference(JSON.parse(ours[index * perCase + (minify ? 1 : 0)]), minify);
            if (reread.startsWith('ERR')) {
                failures++;
                console.log(`FAIL lightningcss cannot read our output of ${code}: ${reread}`);
            }
        }
        if (agree) {
            same++;
        } else if (minify && mine.length < theirs.length && squeezed(mine) === squeezed(theirs)) {
            commas++;
        } else if (known.has(code)) {
            listed++;
            console.log(`known (${known.get(code)}): ${code}${table.label}${output === 'names' ? ' [names]' : minify ? ' [minified]' : ''}\n  ours:   ${mine}\n  theirs: ${theirs}`);
        } else {
            failures++;
            console.log(`FAIL ${code}${table.label}${output === 'names' ? ' [names]' : minify ? ' [minified]' : ''}\n  ours:   ${mine}\n  theirs: ${theirs}`);
        }
    }
});
perTable.push(`${table.file}${table.label}: ${cases.length * perCase} outputs, ${same - sameBefore} as lightningcss prints them, ${commas - commasBefore} shorter by spaces beside commas, ${listed - listedBefore} known differences, ${failures - failuresBefore} failures`);
}
for (const line of perTable) console.log(line);
console.log(`${same} of ${total} outputs as lightningcss prints them, ${commas} shorter by the spaces beside commas alone, ${listed} known differences, ${failures} failures`);
process.exit(failures ? 1 : 0);
