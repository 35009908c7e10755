#pragma once
// Directory entries of the file-system module: their shared structure (name, path, the entry type
// under a private name, parentPath), the seven type tests of `Dirent.prototype`, and the type codes.
// The Dirent constructor and the Stats classes come with the file-system module. Engine-facing
// (needs engine_pch.h).

#include <cstdint>

namespace JSC {
class JSObject;
class JSValue;
class Structure;
}  // namespace JSC

namespace kiv::Host {

class GlobalObject;

// Entry type codes (the hidden slot); any other value is an unknown type.
enum class DirentType : int32_t {
    File = 1,
    Directory = 2,
    SymbolicLink = 3,
    FIFO = 4,
    Socket = 5,
    CharacterDevice = 6,
    BlockDevice = 7,
};

// `Dirent.prototype` of the global object: the seven tests (length 0) and the tag "Dirent".
JSC::JSObject* direntPrototype(GlobalObject* global);
// The structure of Dirent instances: prototype `Dirent.prototype`, four inline slots in the order
// name, path, type (private), parentPath.
JSC::Structure* direntStructure(GlobalObject* global);
// A new entry of that structure.
JSC::JSObject* createDirent(GlobalObject* global, JSC::JSValue name, JSC::JSValue path, int32_t type, JSC::JSValue parent_path);

}  // namespace kiv::Host
