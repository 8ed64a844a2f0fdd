// What the toolbar's bitmap widgets share: the help text fired on
// helpTextChanged while the pointer is over the widget (null when it leaves),
// no copies, and for the clickable ones the single and double clicks of
// Vantor::IClickable, whatever the mouse button.
//
// Box is the widget's skin template (a bitmap box, plain or glowing); its
// constructor arguments follow the events block. GUI thread only; the events
// block outlives the widget.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "toolkit/IClickable.h"

#include <cstring>
#include <utility>

template <class Box>
class ToolbarWidget : public Box {
public:
    template <typename... BoxArguments>
    explicit ToolbarWidget(PresetBrowserEvents& events, BoxArguments&&... arguments)
        : Box(std::forward<BoxArguments>(arguments)...), events(events)
    {
    }
    ToolbarWidget(const ToolbarWidget&) = delete;
    ToolbarWidget& operator=(const ToolbarWidget&) = delete;

    // The widget's class name, then the skin template's names.
    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, typeName()) == 0) || Box::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return nullptr; }

    // Redraws in the new look, then tells the help line.
    void onHoverChanged() override
    {
        Box::onHoverChanged();
        events.helpTextChanged.notify(this, this->hovered ? helpText() : nullptr);
    }

    virtual const char* typeName() const = 0;
    virtual const char* helpText() const = 0;

protected:
    PresetBrowserEvents& events;
};

// A toolbar widget that acts on clicks: onClick 300 ms after the release of a
// single click, onDoubleClick (nothing unless overridden) at the second press.
template <class Box>
class ClickableToolbarWidget : public ToolbarWidget<Box>, public Vantor::IClickable {
public:
    using ToolbarWidget<Box>::ToolbarWidget;

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        return handleMouseDown(where, buttons);
    }
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        return handleMouseUp(where, buttons);
    }
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult onDoubleClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        return VSTGUI::kMouseEventHandled;
    }
    // Both bases are reference-counted objects; the view's count is the one that matters.
    bool isTypeOf(VSTGUI::IdStringPtr className) const override { return ToolbarWidget<Box>::isTypeOf(className); }
    VSTGUI::CBaseObject* newCopy() const override { return nullptr; }
};
