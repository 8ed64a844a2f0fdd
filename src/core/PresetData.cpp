// Pricing-policy names of Kel::PresetData.
#include "core/PresetData.h"

namespace Kel {

namespace {

// Built on first use, so that no other static's initialisation can see them
// half made.
const std::string (&policyNames())[4]
{
    static const std::string names[4] = {"FREE", "DEMO", "PREVIEW", "UNKNOWN"};
    return names;
}

} // namespace

int parsePricingPolicy(const std::string& name)
{
    for (int number = 0; number < 3; ++number)
        if (name == policyNames()[number])
            return number;
    return -1;
}

const std::string& pricingPolicyName(int number)
{
    return number >= 0 && number < 3 ? policyNames()[number] : policyNames()[3];
}

} // namespace Kel
