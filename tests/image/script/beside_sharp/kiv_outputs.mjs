// Writes each case's output as PNG under kiv (the same cases as cases.cjs, read from there).
import { join } from "node:path";
import { createRequire } from "node:module";
const { cases, fixture } = createRequire(import.meta.url)("./cases.cjs");
const out = process.argv[2];
for (const item of cases) {
  const image = item.kiv(new Kiv.Image(fixture(item.input)));
  await image.png().write(join(out, item.name + ".png"));
}
console.log("written", cases.length);
