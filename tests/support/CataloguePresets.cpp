/*
 * Joins each preset to its synth in one SQL query, run inside the service's transact call, and
 * fills a map keyed by preset id. The join is an inner one, so a preset whose synth has no row is
 * left out.
 */
#include "support/CataloguePresets.h"

#include "kel-preset-service/KelCatalogueQuery.h"
#include "kel-preset-service/KelPresetService.h"

std::map<std::string, CataloguePreset> cataloguePresets(KelPresetService& service)
{
    std::map<std::string, CataloguePreset> presets;
    service.catalogue().transact([&](sqlite3* database) {
        KelCatalogueQuery query(database, "SELECT p.id, p.synth, p.name, p.crc, p.image, s.unique_id "
                                          "FROM presets p JOIN synths s ON s.id = p.synth ORDER BY p.id");
        while (query.next())
            presets[query.text(0)] = {query.text(1), query.text(2), query.text(3), query.blob(4), query.integer(5)};
        return true;
    });
    return presets;
}
