// Framework sheets (bootstrap, bulma, tailwind's preflight, normalize.css, animate.css) parsed and
// printed by our printer, minified and not: lightningcss and postcss must read the output back
// without an error, and our
// printer (the declaration handlers left out) must print its own output back unchanged. Prints how many top-level rules come out as
// lightningcss prints them.
//   node sheet_round_trip.mjs <css_sheet_print> <node_modules folder>
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

const [tool, modules] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const { transform } = require(path.join(modules, 'lightningcss'));
const postcss = require(path.join(modules, 'postcss'));
const sheets = [
    'bootstrap/dist/css/bootstrap.css',
    'bootstrap/dist/css/bootstrap.min.css',
    'bulma/css/bulma.css',
    'tailwindcss/lib/css/preflight.css',
    'normalize.css/normalize.css',
    'animate.css/animate.css',
];
const scratch = mkdtempSync(path.join(os.tmpdir(), 'css-round-trip-'));
let failures = 0;
for (const sheet of sheets) {
    const file = path.join(modules, sheet);
    const source = readFileSync(file);
    for (const minify of [false, true]) {
        const flags = minify ? ['--minify'] : [];
        const ours = execFileSync(tool, [...flags, file], { maxBuffer: 1 << 28 }).toString();
        const again = path.join(scratch, 'again.css');
        writeFileSync(again, ours);
        // The handlers reorder what they fold (lightningcss's output is not stable under its own
        // handlers either), so the second print is the printer's alone.
        const twice = execFileSync(tool, [...flags, '--no-handlers', again], { maxBuffer: 1 << 28 }).toString();
        let reread = 'ok';
        try {
            transform({ filename: 'ours.css', code: Buffer.from(ours), minify, errorRecovery: false });
        } catch (error) {
            reread = `${error.message} at ${JSON.stringify(error.loc)}`;
        }
        try {
            postcss.parse(ours);
        } catch (error) {
            reread += `; postcss: ${error.message}`;
        }
        const theirs = transform({ filename: 'in.css', code: source, minify: false }).code.toString();
        const mineRules = new Set(minify ? [] : ours.split('\n\n'));
        const theirRules = theirs.split('\n\n');
        const same = theirRules.filter((rule) => mineRules.has(rule)).length;
        const stable = twice === ours;
        if (reread !== 'ok' || !stable) failures++;
        console.log(`${sheet}${minify ? ' (minified)' : ''}: ${source.length} -> ${ours.length} bytes; lightningcss and postcss read it: ${reread}; prints back unchanged: ${stable}` +
            (minify ? '' : `; ${same} of ${theirRules.length} top-level rules as lightningcss prints them`));
    }
}
// Lowered for older browsers: our output against lightningcss's for the same targets, rule by rule
// (unminified) and by size (minified); both must read back.
const targets = { chrome: 60 << 16, safari: 11 << 16, firefox: 60 << 16 };
for (const sheet of sheets.filter((name) => !name.endsWith('.min.css'))) {
    const file = path.join(modules, sheet);
    const source = readFileSync(file);
    const flags = ['--targets', 'chrome=60,safari=11,firefox=60'];
    const ours = execFileSync(tool, [...flags, file], { maxBuffer: 1 << 28 }).toString();
    const oursMinified = execFileSync(tool, [...flags, '--minify', file], { maxBuffer: 1 << 28 }).toString();
    const theirs = transform({ filename: 'in.css', code: source, minify: false, targets }).code.toString();
    const theirsMinified = transform({ filename: 'in.css', code: source, minify: true, targets }).code.toString();
    let reread = 'ok';
    try {
        transform({ filename: 'ours.css', code: Buffer.from(oursMinified), minify: true, errorRecovery: false });
        postcss.parse(oursMinified);
    } catch (error) {
        reread = error.message;
        failures++;
    }
    const mine = new Set(ours.split('\n\n'));
    const theirRules = theirs.split('\n\n');
    const same = theirRules.filter((rule) => mine.has(rule)).length;
    console.log(`${sheet} [chrome 60, safari 11, firefox 60]: minified ${oursMinified.length} bytes (lightningcss ${theirsMinified.length}); ` +
        `${same} of ${theirRules.length} top-level rules as lightningcss prints them; read back: ${reread}`);
}
rmSync(scratch, { recursive: true, force: true });
process.exit(failures ? 1 : 0);
