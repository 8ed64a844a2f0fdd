// The "presetDatabase." settings: paging and sorting of search results.
#pragma once

#include "core/AbstractKelConfiguration.h"

class KelDBConfiguration : public AbstractKelConfiguration {
public:
    void write(std::ostream& out) override;
    void read(const Configuration& configuration) override;

    int itemsPerPage = 20;
    bool autoSort = true;          // sort the tag lists by their number of matches
    int defaultSortingMode = 0;    // 0 name, 1 date, 2 ratings then name, 3 ratings then date
};
