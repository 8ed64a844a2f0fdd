// What a drag carries: a list of items, each with its data, size and type.
// first() starts the walk and next() continues it; both answer null after
// the last item.
//
// Item kinds: a file (the data is the path as a C string, the size its
// length), a text (UTF-8, the size its length) and a preset of the editor's
// own drags (the preset id carried in the data pointer itself, size 1, type
// Vantor::PRESET_DRAG_TYPE).
#pragma once

#include "CBaseObject.h"

#include <string>
#include <vector>

namespace VSTGUI {

class CDragContainer : public CBaseObject {
public:
    enum CDragType { kFile = 0, kText, kUnicodeText = kText, kUnknown = -1, kError = -2 };

    virtual void* first(int32_t& size, int32_t& type) = 0;
    virtual void* next(int32_t& size, int32_t& type) = 0;
    virtual int32_t getType(int32_t index) const = 0;
    virtual int32_t getCount() const = 0;

    bool isTypeOf(IdStringPtr className) const override;
};

} // namespace VSTGUI

namespace Vantor {

// The type of an item that carries a preset id.
constexpr int32_t PRESET_DRAG_TYPE = 0x31415926;

namespace gui {

// A drag container of fixed items: files and texts dropped from the desktop,
// and the items tests drag.
class ItemDragContainer : public VSTGUI::CDragContainer {
public:
    void addFile(const std::string& path) { items.push_back({kFile, path, 0}); }
    void addText(const std::string& text) { items.push_back({kText, text, 0}); }
    void addPreset(uint32_t presetId) { items.push_back({PRESET_DRAG_TYPE, std::string(), presetId}); }

    void* first(int32_t& size, int32_t& type) override;
    void* next(int32_t& size, int32_t& type) override;
    int32_t getType(int32_t index) const override;
    int32_t getCount() const override { return static_cast<int32_t>(items.size()); }

private:
    struct Item {
        int32_t type;
        std::string data;
        uint32_t presetId;
    };
    void* itemAt(size_t index, int32_t& size, int32_t& type);

    std::vector<Item> items;
    size_t position = 0;
};

} // namespace gui
} // namespace Vantor
