// The files the fs benches read, made once under ROOT by whichever runtime runs this: 10,000 empty
// files, 1,000 of 1 KB, a node_modules-like tree of 100 packages, and one file of 1 KB and one of 10 MB.
// Usage: node bench/fs/tree.cjs ROOT
const fs = require("fs");
const root = process.argv[2];
const small = new Uint8Array(1024).fill(97);
fs.mkdirSync(root + "/many", { recursive: true });
for (let i = 0; i < 10000; i++) fs.writeFileSync(root + "/many/f" + i, "");
fs.mkdirSync(root + "/few");
for (let i = 0; i < 1000; i++) fs.writeFileSync(root + "/few/f" + i, small);
// Each package has a package.json, 4 sources and a nested lib folder.
for (let p = 0; p < 100; p++) {
  const dir = root + "/node_modules/pkg" + p;
  fs.mkdirSync(dir + "/lib/inner", { recursive: true });
  fs.writeFileSync(dir + "/package.json", '{"name":"pkg' + p + '"}');
  for (let f = 0; f < 4; f++) fs.writeFileSync(dir + "/lib/m" + f + ".js", small);
  fs.writeFileSync(dir + "/lib/inner/x.js", small);
}
fs.writeFileSync(root + "/small", small);
fs.writeFileSync(root + "/big", new Uint8Array(10 * 1024 * 1024).fill(98));
