// The row readers that the database's callers hand to _sqlite3_exec. Column
// texts are parsed with the C library's formatted scan; a NULL column reads
// as 0, false or empty and never reaches a parser.
#include "core/KelDBBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

unsigned KelDBBase::columnToUInt(const char* text)
{
    // The initial 0 is also the result for text that does not start with a number, since the scan
    // then stores nothing. Scanning stops at the first byte that does not fit, so "12abc" gives
    // 12.
    unsigned value = 0;
    if (text)
        std::sscanf(text, "%u", &value);
    return value;
}

namespace {

unsigned toUInt(const char* text)
{
    return KelDBBase::columnToUInt(text);
}

int toInt(const char* text)
{
    int value = 0;
    if (text)
        std::sscanf(text, "%d", &value);
    return value;
}

double toDouble(const char* text)
{
    double value = 0;
    if (text)
        std::sscanf(text, "%lf", &value);
    return value;
}

// Non-zero test of an integer column that may hold a 32-bit mask.
bool toFlag(const char* text)
{
    // A mask with all 32 bits set is stored as 4294967295, which does not fit a signed 32-bit
    // integer, hence the 64-bit scan.
    long long value = 0;
    if (text)
        std::sscanf(text, "%lld", &value);
    return value != 0;
}

const char* column(int columns, char** values, int index)
{
    // A select list shorter than the reader expects gives null here, which the parsers treat like
    // a NULL column.
    return index < columns ? values[index] : nullptr;
}

} // namespace

int KelDBBase::readUIntCallback(void* target, int columns, char** values, char**)
{
    // Each row overwrites the target, so the last one wins; a query without rows leaves the
    // caller's initial value.
    if (columns > 0)
        *static_cast<unsigned*>(target) = toUInt(values[0]);
    // SQLite aborts the statement when a row callback returns non-zero, so the readers return 0
    // even for rows they ignore.
    return 0;
}

int KelDBBase::readOptionalUIntCallback(void* target, int columns, char** values, char**)
{
    // A NULL keeps the caller's value: max() over an empty table yields one NULL row, which leaves
    // a preset 7 at 7, where readUIntCallback would write 0.
    if (columns > 0 && values[0])
        *static_cast<unsigned*>(target) = toUInt(values[0]);
    return 0;
}

int KelDBBase::readDoubleCallback(void* target, int columns, char** values, char**)
{
    if (columns > 0)
        *static_cast<double*>(target) = toDouble(values[0]);
    return 0;
}

int KelDBBase::appendUIntCallback(void* target, int columns, char** values, char**)
{
    // A NULL is appended as 0 and duplicates are kept, so the list grows by one entry per row.
    if (columns > 0)
        static_cast<std::vector<unsigned>*>(target)->push_back(toUInt(values[0]));
    return 0;
}

int KelDBBase::appendStringCallback(void* target, int columns, char** values, char**)
{
    // The null check is required, because a std::string must not be built from a null pointer.
    if (columns > 0)
        static_cast<std::vector<std::string>*>(target)->push_back(values[0] ? values[0] : "");
    return 0;
}

int KelDBBase::readIdListCallback(void* target, int columns, char** values, char**)
{
    auto* list = static_cast<IdListTarget*>(target);
    if (columns > 0)
        list->second->push_back(toUInt(values[0]));
    // The first non-zero second column is kept, so the caller has to start it at 0. Rows (11, 0),
    // (12, 40) and (13, 50) give the list 11, 12, 13 and the value 40.
    if (columns > 1 && *list->first == 0)
        *list->first = toUInt(values[1]);
    return 0;
}

int KelDBBase::readUploadQueueCallback(void* target, int columns, char** values, char**)
{
    static_cast<std::vector<UploadQueueRow>*>(target)->emplace_back(
        toUInt(column(columns, values, 0)), static_cast<int>(toUInt(column(columns, values, 1))),
        static_cast<int>(toUInt(column(columns, values, 2))));
    return 0;
}

int KelDBBase::readPresetCallback(void* target, int columns, char** values, char**)
{
    // Columns are matched by position, not by name, so the select list must keep exactly this
    // order; a swapped pair would be read into the wrong fields without an error.
    auto& preset = *static_cast<Kel::PresetData*>(target);
    auto text = [&](int index) { return column(columns, values, index); };
    preset.crc = toUInt(text(0));
    preset.itemId = toUInt(text(1));
    preset.name = text(2) ? text(2) : "";
    preset.enabled = toFlag(text(3));
    preset.synthId = toUInt(text(4));
    preset.timestampData = toDouble(text(5));
    preset.mine = toFlag(text(6));
    preset.pricingPolicy = Kel::pricingPolicyName(toInt(text(7)));
    preset.price = toUInt(text(8));
    preset.paymentKey = text(9) ? text(9) : "";
    preset.timestampTags = toDouble(text(10));
    preset.serverRatings = toDouble(text(11));
    return 0;
}

int KelDBBase::readDownloadQueueCallback(void* target, int columns, char** values, char**)
{
    const char* item = column(columns, values, 0);
    // A row without an item id leaves the target untouched, including its key.
    if (!item)
        return 0;
    auto& download = *static_cast<QueuedDownload*>(target);
    download.itemId = toUInt(item);
    const char* key = column(columns, values, 1);
    download.dlKey = key ? key : "";
    return 0;
}

int KelDBBase::readAssetCallback(void* target, int columns, char** values, char**)
{
    auto& asset = *static_cast<Kel::AssetInformation*>(target);
    auto text = [&](int index) { return column(columns, values, index); };
    asset.synthId = toUInt(text(0));
    asset.assetId = toUInt(text(1));
    const char* name = text(2) ? text(2) : "";
    // The name field is a fixed array, and sizeof depends on that. Longer names are cut to leave
    // room for the terminator: an array of 8 would keep 7 bytes.
    const std::size_t length = std::min(std::strlen(name), sizeof(asset.name) - 1);
    std::memcpy(asset.name, name, length);
    asset.name[length] = '\0';
    asset.status = toUInt(text(3));
    asset.assetSize = toUInt(text(4));
    asset.nChunks = toInt(text(5));
    asset.nChunksDownloaded = toInt(text(6));
    asset.mine = toFlag(text(7));
    return 0;
}

int KelDBBase::readSetCallback(void* target, int columns, char** values, char**)
{
    // As with presets, the fields follow the order of the select list, and a later row replaces an
    // earlier one.
    auto& set = *static_cast<SetRecord*>(target);
    auto text = [&](int index) { return column(columns, values, index); };
    set.attributeId = toUInt(text(0));
    set.setId = toUInt(text(1));
    set.synthId = toUInt(text(2));
    set.designerId = toUInt(text(3));
    set.mine = toFlag(text(4));
    set.price = toUInt(text(5));
    return 0;
}
