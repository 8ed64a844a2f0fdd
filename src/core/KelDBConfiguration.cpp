/*
 * Loads the search paging and sorting settings from a configuration and writes them out again as
 * commented text. Both directions spell out the same keys, so a key renamed in only one of them
 * makes the saved value fall back to its default at the next load.
 */
#include "core/KelDBConfiguration.h"

void KelDBConfiguration::read(const Configuration& c)
{
    // The fallbacks repeat the header's initial values; change both together.
    itemsPerPage = c->getInt("presetDatabase.itemsPerPage", 20);
    autoSort = c->getBool("presetDatabase.autoSort", true);
    defaultSortingMode = c->getInt("presetDatabase.defaultSortingMode", 0);
}

void KelDBConfiguration::write(std::ostream& out)
{
    writeComment(out, "# The numbers of items returned on each search, for pagination");
    writeSetting(out, "presetDatabase.itemsPerPage", number(itemsPerPage));
    writeBlank(out);
    writeComment(out, "# Automatically sort tags by matches");
    writeSetting(out, "presetDatabase.autoSort", flag(autoSort));
    writeBlank(out);
    writeComment(out, "# Default sorting mode for search results");
    writeComment(out, "# 0 = sort by name");
    writeComment(out, "# 1 = sort by date");
    writeComment(out, "# 2 = sort by ratings, then by name");
    writeComment(out, "# 3 = sort by ratings, then by date");
    writeSetting(out, "presetDatabase.defaultSortingMode", number(defaultSortingMode));
    writeBlank(out);
}
