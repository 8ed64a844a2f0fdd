// A bitmap box that is a tag icon: it draws its bitmap as the icon's six
// frames with the count over it, hands clicks to the icon, shows its hover
// look and help text while the pointer or a drag passes over it, and tags
// the presets dropped on it.
// GUI thread only.
#pragma once

#include "platform/gui/CDragContainer.h"
#include "plugin/PresetBrowserEvents.h"
#include "skin/AbstractIconTag.h"
#include "skin/BitmapBox.h"

#include <string>

template <class Box>
class GenericIconTag;

template <const char* N>
class GenericIconTag<Vantor::BitmapBox<N>> : public Vantor::BitmapBox<N>, public AbstractIconTag {
public:
    using Box = Vantor::BitmapBox<N>;

    GenericIconTag(const VSTGUI::CRect& size, uint32_t tagId, PresetBrowserEvents* events,
                   KelDBContextBase* context)
        : Box(size), AbstractIconTag(tagId, events, context)
    {
    }
    GenericIconTag(const GenericIconTag& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "GenericIconTag<C>") == 0) || Box::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new GenericIconTag(*this); }

    // The template's own records by hover; an override of
    // getBackgroundBitmap takes no part.
    void draw(VSTGUI::CDrawContext* context) override
    {
        CBitmapEx* bitmap = this->hovered
                                ? Box::template Properties<Vantor::VARIANT_HOVER>::get()->backgroundBitmap
                                : Box::template Properties<Vantor::VARIANT_NONE>::get()->backgroundBitmap;
        drawIcon(context, bitmap, this->getViewSize(), this->hovered);
        this->setDirty(false);
    }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState& buttons) override
    {
        return onIconMouseDown(buttons);
    }
    // Refused while the current preset carries the tag; otherwise the
    // presets of the drag, in order, are tagged and the drop is taken (also
    // when the drag holds none).
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint&) override
    {
        if (onCurrentPreset)
            return false;
        std::vector<uint32_t> presets;
        int32_t size = 0;
        int32_t type = 0;
        for (void* item = drag->first(size, type); item; item = drag->next(size, type))
            if (type == Vantor::PRESET_DRAG_TYPE)
                presets.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item)));
        if (!presets.empty())
            tagPresets(presets);
        return true;
    }
    void onDragEnter(VSTGUI::CDragContainer*, const VSTGUI::CPoint&) override { this->pointerEntered(); }
    void onDragLeave(VSTGUI::CDragContainer*, const VSTGUI::CPoint&) override { this->pointerLeft(); }

    void stateChanged() override { this->setDirty(true); }
    // A redraw, then the icon's help text as the pointer (or a drag) enters,
    // a null text as it leaves.
    void onHoverChanged() override
    {
        this->invalid();
        if (!events)
            return;
        const char* text = this->hovered ? helpText() : nullptr;
        events->helpTextChanged.notify(this, text);
    }
};
