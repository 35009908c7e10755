// prettier: formats TypeScript, CSS, Markdown, JSON and YAML samples through its plugins (loaded by
// dynamic import), with options, cursor tracking, a syntax error and the config resolution API.
import * as prettier from "prettier";

const samples: [string, string, prettier.Options][] = [
  ["typescript", `interface User{id:number;name?:string}
export const users:User[]=[{id:1,name:'ann'},{id:2}]
function greet<T extends User>(u:T):string{return \`hi \${u.name??"anon"}\`}
enum Color{Red,Green=4}
const longCall = someFunction(argumentNumberOne, argumentNumberTwo, argumentNumberThree, argumentNumberFour);
`, { semi: false, singleQuote: true }],
  ["css", `a{color:red;background:URL(x.png)}
@media (max-width:100px){.b>.c+.d{margin:0 0 0 0;transition:all .3s ease-in-out}}
:root{--main-color:#FFF}
`, {}],
  ["markdown", `# Title
Some *emphasis* and __strong__ text.
* one
* two
    * nested

| a | b |
|-|-|
| long cell | x |

\`\`\`js
const x = {a:1}
\`\`\`
`, { proseWrap: "always", printWidth: 30 }],
  ["json", `{"b":[1,2,{"c":null}],"a":true}`, { tabWidth: 4 }],
  ["yaml", `key:   value\nlist:\n- a\n-   b\nmap: {x: 1,   y: 2}\n`, {}],
  ["babel", `const f = async function*(){ yield* await import('x'); }; class A { #p = 1; static { this.x = 2 } }`, { printWidth: 40, trailingComma: "none" }],
];
for (const [parser, text, options] of samples) {
  const out = await prettier.format(text, { parser, ...options });
  console.log(`--- ${parser}\n${out}`);
  console.log(`${parser} formatted already:`, await prettier.check(out, { parser, ...options }));
}

const cursor = await prettier.formatWithCursor("let   a=1;let b =   2", { parser: "babel", cursorOffset: 15 });
console.log("cursor:", JSON.stringify(cursor));

try {
  await prettier.format("const = ;", { parser: "typescript" });
} catch (e) {
  console.log("syntax error:", (e as Error).name, JSON.stringify((e as any).loc), (e as Error).message.split("\n")[0]);
}
try {
  await prettier.format("x", { parser: "no-such-parser" });
} catch (e) {
  console.log("unknown parser:", (e as Error).name, (e as Error).message);
}

const info = await prettier.getFileInfo("file.ts");
console.log("file info:", JSON.stringify(info));
console.log("config:", JSON.stringify(await prettier.resolveConfig(process.cwd() + "/x.ts")));
const languages = (await prettier.getSupportInfo()).languages.map((l) => l.name);
console.log("languages:", languages.length > 10, languages.includes("TypeScript"), languages.includes("Markdown"));
