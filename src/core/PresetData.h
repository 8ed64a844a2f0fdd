// Kel::PresetData: one preset as stored in ITEMS, copied by value into events,
// tasks and widgets.
#pragma once

#include <Poco/Types.h>

#include <string>

namespace Kel {

struct PresetData {
    Poco::UInt32 itemId = 0;
    Poco::UInt32 synthId = 0;
    std::string name;
    bool mine = false;
    std::string pricingPolicy;   // "FREE", "DEMO", "PREVIEW" or "UNKNOWN"
    Poco::UInt32 price = 0;      // credits; 0 for a free preset
    std::string paymentKey;      // purchase record; empty when not bought
    double timestampTags = 0;
    double serverRatings = 0;
    double timestampData = 0;
    Poco::UInt32 crc = 0;
    bool enabled = true;
};

// The number of a pricing-policy name (0 "FREE", 1 "DEMO", 2 "PREVIEW"), or
// -1 for any other text; names compare exactly.
int parsePricingPolicy(const std::string& name);
// The name of a pricing-policy number; "UNKNOWN" for any other number.
const std::string& pricingPolicyName(int number);

} // namespace Kel
