// Reads "npa<TAB>name<TAB>spec" and "hosted<TAB>text" lines on standard input and prints, for each,
// one tab-separated line of what npm's own npm-package-arg and hosted-git-info make of it (a field
// that is null or undefined prints as \x01). The package manager's tests compare against it.
'use strict';
const path = require('path');
const { execSync } = require('child_process');

const root = process.env.NPM_GLOBAL_ROOT || execSync('npm root -g').toString().trim();
const lib = (name) => require(path.join(root, 'npm', 'node_modules', name));
const npa = lib('npm-package-arg');
const hostedGitInfo = lib('hosted-git-info');

const none = '\x01';
const field = (value) => (value === null || value === undefined ? none : String(value));

function describeSpec(name, spec) {
  let result;
  try {
    result = npa.resolve(name, spec, '/base');
  } catch (error) {
    return ['error', error.code || error.message];
  }
  const hosted = result.hosted;
  const sub = result.subSpec;
  return [result.type, result.name, sub && sub.type, sub && sub.name, result.fetchSpec, result.gitCommittish,
    hosted && hosted.type, hosted && hosted.user, hosted && hosted.project, hosted && hosted.committish,
    hosted && hosted.default, sub && sub.fetchSpec];
}

function describeHosted(text) {
  const info = hostedGitInfo.fromUrl(text);
  if (!info)
    return ['none'];
  return [info.type, info.user, info.project, info.committish, info.default, info.auth, info.ssh(), info.sshurl(),
    info.https(), info.shortcut(), info.git ? info.git() : null];
}

const input = require('fs').readFileSync(0, 'utf8');
for (const line of input.split('\n')) {
  if (!line)
    continue;
  const parts = line.split('\t');
  const out = parts[0] === 'npa' ? describeSpec(parts[1], parts[2]) : describeHosted(parts[1]);
  process.stdout.write(out.map(field).join('\t') + '\n');
}
