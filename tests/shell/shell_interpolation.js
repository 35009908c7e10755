// Interpolated values never become shell syntax: each one reaches the command as exactly one word
// holding exactly its text, whatever it contains (the parser's tree is checked; running the words
// through `printf '%s\n'` is checked where the interpreter is built). NUL bytes throw.
const { parse } = require("kiv:internal-for-testing").shellInternals;

const values = [
  "plain", "two words", "  lead and trail  ", "it's", '"quoted"', "a;b", "a&&b", "a||b", "a|b", "a&b",
  "$(touch pwned)", "`touch pwned`", "$HOME", "${HOME}", "*", "**/*.js", "?", "[ab]", "a\nb", "a\tb",
  "~/x", "~", "x=1", "{a,b}", "a,b", "", "-n", "a>b", "a<b", "2>&1", "#comment", "\\", "a\\", "(x)", ")",
  "\x08__kiv_0", "\x08__kivstr_0", "caf\u00e9", "\u{1F600}", "\r\n", "if", "fi", "[[", "]]",
];

// The text of one word of the tree: its parts joined; an explicit empty argument is "".
function wordText(atom) {
  const parts = atom.simple ? [atom.simple] : atom.compound.atoms;
  return parts.map((part) => {
    if ("Text" in part) return part.Text;
    if ("quoted_empty" in part) return "";
    return "<" + Object.keys(part)[0] + ">";
  }).join("");
}

let failures = 0;
for (const value of values) {
  for (const [label, tree] of [
    ["alone", () => parse`printf '%s\n' ${value}`],
    ["in double quotes", () => parse`printf '%s\n' "${value}"`],
    ["in an array", () => parse`printf '%s\n' ${[value, value]}`],
  ]) {
    const cmd = JSON.parse(tree()).stmts[0].exprs[0].cmd;
    const words = cmd.name_and_args.slice(2).map(wordText);
    const want = label === "in an array" ? [value, value] : [value];
    if (cmd.assigns.length || cmd.redirect_file || JSON.stringify(words) !== JSON.stringify(want)) {
      failures++;
      console.log("FAIL", label, JSON.stringify(value), JSON.stringify(words));
    }
  }
}
// Glued to literal text, the value stays inside the one word.
const glued = JSON.parse(parse`echo pre${"; rm -rf /"}post`).stmts[0].exprs[0].cmd.name_and_args;
console.log(glued.length, wordText(glued[1]));
try { parse`echo ${"a\0b"}`; } catch (e) { console.log(e.code); }
console.log(failures === 0 ? `${values.length} values stay single words` : `${failures} failures`);
