// The skin templates of panels:
// - Panel<N>: a panel on the skin rectangle of N whose background colour,
//   border colour, radius and border width come from the required keys
//   "backgroundColor", "borderColor", "radius" and "borderWidth" of N, read
//   once at construction (Poco::NotFoundException or Poco::SyntaxException
//   leaves the constructor);
// - GenericMessagePanel<P, T, Title>: a panel holding one multi-line text
//   (inset by 10 inside the panel) that fires its close event when a click
//   reaches none of the panel's children.
#pragma once

#include "core/KelEventHub.h"
#include "skin/MultiLineText.h"
#include "skin/NamedObject.h"
#include "toolkit/AbstractPanel.h"

#include <Poco/Types.h>

#include <cstring>

namespace VSTGUI {
class CFrame;
}

namespace Vantor {

template <const char* N>
class Panel : public AbstractPanel, public NamedObject<N> {
public:
    Panel() : AbstractPanel(NamedObject<N>::getSkinRect()) { loadProperties(); }
    Panel(const Panel& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "Panel") == 0) || AbstractPanel::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new Panel(*this); }

    void loadProperties()
    {
        setBackgroundColor(NamedObject<N>::template readColor<VARIANT_NONE>("backgroundColor"));
        borderColor = NamedObject<N>::template readColor<VARIANT_NONE>("borderColor");
        radius = NamedObject<N>::readInt("radius");
        borderWidth = NamedObject<N>::readInt("borderWidth");
    }
};

template <const char* P, const char* T, const char* Title>
class GenericMessagePanel : public Panel<P> {
public:
    using Text = MultiLineText<T, Title>;
    using CloseEvent = KelEvent<const Poco::UInt64>;

    // frame is not used. The text lies in the panel's own coordinates, 10
    // pixels inside each edge.
    GenericMessagePanel(VSTGUI::CFrame* frame, CloseEvent* closeEvent) : closeEvent(closeEvent)
    {
        VSTGUI::CRect inside(0, 0, this->getWidth(), this->getHeight());
        text = new Text(inside.inset(10, 10));
        this->addView(text);
    }
    // The copy has no children: text is not one of them until the owner adds it.
    GenericMessagePanel(const GenericMessagePanel& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "myclass") == 0) || Panel<P>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new GenericMessagePanel(*this); }

    // Every click is taken; one that no child takes fires the close event
    // (sender: the panel's parent view, value 0).
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        if (Panel<P>::onMouseDown(where, buttons) == VSTGUI::kMouseEventNotHandled && closeEvent) {
            const Poco::UInt64 zero = 0;
            closeEvent->notify(this->getParentView(), zero);
        }
        return VSTGUI::kMouseEventHandled;
    }

    Text* text;
    CloseEvent* closeEvent;
};

} // namespace Vantor
