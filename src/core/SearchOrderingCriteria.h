// The orders in which a search lists its result rows; the settings file's
// "presetDatabase.defaultSortingMode" takes the same numbers.
#pragma once

#include <cstdint>

namespace Kel {

enum SearchOrderingCriteria : std::int32_t {
    orderByName = 0,
    orderByDate = 1,              // newest data first
    orderByRatingsThenName = 2,   // the user's rating, else the service's, highest first
    orderByRatingsThenDate = 3
    // any other value: no order clause
};

} // namespace Kel
