/*
 * Maps each parameter kind to a fixed lowercase name; the views point at string literals, so they
 * need no owner and never expire.
 */
#include "sql/parameter_value.h"

namespace kiv::sql {

std::string_view parameter_kind_name(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::Null: return "null";
    case ParameterKind::Boolean: return "boolean";
    case ParameterKind::Int32: return "int32";
    case ParameterKind::UInt32: return "uint32";
    case ParameterKind::Int64: return "int64";
    case ParameterKind::UInt64: return "uint64";
    case ParameterKind::Double: return "double";
    case ParameterKind::String: return "string";
    case ParameterKind::Date: return "date";
    case ParameterKind::Bytes: return "bytes";
    case ParameterKind::Json: return "json";
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return "null";
}

} // namespace kiv::sql
