#pragma once
// Where a frame's code is shown when the engine's own place for it is not in the script (needs
// engine_pch.h).
#include <optional>

#include <JavaScriptCore/SourceCode.h>

namespace JSC {
class CodeBlock;
}

namespace kiv {

// A class without a constructor of its own runs one the engine writes for it, from text of the
// engine's: its frames are shown at the class. The class's source (its provider, first line, start
// column and offset) for such a code block; nothing for any other.
std::optional<JSC::SourceCode> defaultConstructorClassSource(JSC::CodeBlock* code_block);

}  // namespace kiv
