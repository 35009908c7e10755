// Both runners run these files; a failing case writes its test's name and the first line of its
// error (colours removed) to $MESSAGES, so the two runners' wording can be compared.
const fs = require("fs");

function note(name, error) {
  const line = String(error && error.message).split("\n")[0].replace(/\x1b\[[0-9;]*m/g, "");
  if (process.env.MESSAGES) fs.appendFileSync(process.env.MESSAGES, `${expect.getState().currentTestName}\t${line}\n`);
}

// A table row: [name, body]; each becomes a test that passes or fails as its body does.
function cases(rows) {
  for (const [name, body] of rows) {
    test(name, async () => {
      try {
        await body();
      } catch (error) {
        note(name, error);
        throw error;
      }
    });
  }
}

module.exports = { cases };
