# A Module.prototype._compile replaced by something that is not a function: every way a CommonJS
# file reaches the hook (require, the entry file after a preload, an ES import) fails with a
# TypeError instead of running the file; a function hook gets the body without the wrapper.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p nf
printf 'console.log("ran");\nmodule.exports = 1;\n' > nf/dep.js
printf 'require("module").prototype._compile = 5;\n' > nf/bad_hook.js
printf 'const Module = require("module");\nModule.prototype._compile = 5;\ntry { require("./dep.js"); } catch (e) { console.log(e.name, e.message); }\n' > nf/required.js
printf 'import "./bad_hook.js";\ntry { await import("./dep.js"); } catch (e) { console.log(e.name, e.message); }\n' > nf/imported.mjs

check_run required 0 "TypeError overridden module._compile is not a function (called from overridden Module._extensions)" "" nf/required.js
check_kiv entry_after_preload 1 "" "TypeError: overridden module._compile is not a function" run -r ./nf/bad_hook.js nf/dep.js
check_run imported 0 "TypeError overridden module._compile is not a function" "" nf/imported.mjs

# The hook's content is the file's code without any wrapper text, on each road.
printf 'const Module = require("module");\nconst original = Module.prototype._compile;\nModule.prototype._compile = function (content, filename) {\n  console.log(content.includes("function") || content.includes("})") ? "wrapped" : "body", content.includes("ran"));\n  return original.call(this, content, filename);\n};\n' > nf/good_hook.js
printf 'import "./good_hook.js";\nawait import("./dep.js");\n' > nf/good_import.mjs
printf 'require("./good_hook.js");\nrequire("./dep.js");\n' > nf/good_require.js
check_run good_import 0 "body true
ran" "" nf/good_import.mjs
check_run good_require 0 "body true
ran" "" nf/good_require.js
check_kiv good_entry 0 "body true
ran" "" run -r ./nf/good_hook.js nf/dep.js
exit $((failures > 0))
