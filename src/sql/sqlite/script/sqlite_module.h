#pragma once
// The native module object kiv:sqlite asks for (`@lazy(sql)`): [the SQLStatement function with the
// connection natives, the tuple runs report their change count and row id through]. Engine-facing.

#include <wtf/text/WTFString.h>

namespace JSC {
class JSObject;
class JSValue;
class JSGlobalObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::sqlite {
struct DatabaseEntry;
}

namespace kiv::sqlite_script {

// A fresh object on each call; the module keeps the one it got.
JSC::JSValue create_sqlite_module_object(Host::GlobalObject* global);

// The script's database object holds one owner of the entry, dropped when it is collected.
void attach_database_finalizer(JSC::JSGlobalObject* global, JSC::JSObject* database, sqlite::DatabaseEntry* entry);

// What a second library choice, or one after the first database, is refused with.
WTF::String already_loaded_message();

}  // namespace kiv::sqlite_script
