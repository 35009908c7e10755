#pragma once
// @property: the syntax descriptor read into its components, the initial value checked against
// them and written back in its shortest form.

#include "base/allocator.h"
#include "css/parser.h"
#include "css/rules/rule.h"

namespace kiv::css {

// Checks a parsed @property rule: syntax (a string of components) and inherits are required,
// initial-value too unless the syntax is "*", and the initial value must match the syntax.
// Rewrites syntax and initial-value in their shortest forms (tokens in `arena`). `location` is
// where a failure is reported.
Status check_property_rule(PropertyRule& rule, Allocator arena, SourceLocation location);

}
