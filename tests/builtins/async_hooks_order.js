// When hooks hear of things. A resource's destroy is heard before the callbacks of the next
// immediates run (an immediate made inside another's callback runs after the first one's destroy).
// A hook enabled or disabled inside a hook takes effect once the outermost hook call returned: the
// events emitted meanwhile, those of resources the hooks make too, reach the hooks enabled before.
const { createHook } = require("async_hooks");
const fs = require("fs");

const lines = [];
const types = new Map();
const log = (name) => (id, type) => {
  if (type !== undefined) types.set(id, type);
  const known = types.get(id);
  if (known === "Immediate") lines.push(`${name} ${known}`);
};
const order = createHook({ init: log("init"), before: log("before"), after: log("after"), destroy: log("destroy") }).enable();
setImmediate(() => {
  lines.push("first immediate");
  setImmediate(() => {
    lines.push("second immediate");
    setImmediate(() => {
      lines.push("third immediate");
      order.disable();
      changes();
    });
  });
});

function changes() {
  const heard = [];
  const late = createHook({ init(id, type) { heard.push(`late: ${type}`); } });
  const early = createHook({ init(id, type) { heard.push(`early: ${type}`); } });
  let nested = false;
  const changer = createHook({
    init(id, type) {
      if (type !== "FSREQCALLBACK") return;
      early.disable();
      late.enable();
      if (!nested) {
        nested = true;
        fs.access(__filename, () => {});
      }
    },
  }).enable();
  early.enable();
  fs.access(__filename, () => {
    changer.disable();
    late.disable();
    lines.push(...heard);
    console.log(lines.join("\n"));
  });
}
