// The variant selectors of skinned widgets. A selector is passed and compared
// by address, never by text; its text is the suffix of the variant's keys
// ("HelpBox.font.hover"), except VARIANT_NONE's, whose keys are the plain ones.
#pragma once

namespace Vantor {

extern const char VARIANT_NONE[];               // "default"
extern const char VARIANT_HOVER[];              // "hover"
extern const char VARIANT_SELECTED[];           // "selected"
extern const char VARIANT_DISABLED[];           // "disabled"
extern const char VARIANT_NEGATED[];            // "negated"
extern const char VARIANT_DISABLED_NO_MATCH[];  // "disabled.noMatches"

} // namespace Vantor
