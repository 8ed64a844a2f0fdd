// A container (a CViewContainer, or the editor's frame class) whose children
// are placed by a layout strategy: the strategy sees every view before it
// joins the container and before it leaves, and lays out again whenever a
// child reports a new size (kMsgViewSizeChanged). Size changes made by that
// layout start no nested relayout. GUI thread only.
#pragma once

#include "platform/gui/CViewContainer.h"

#include <cstring>
#include <utility>

namespace Vantor {

template <class Strategy, class _containerClass>
class StrategyContainer : public _containerClass {
public:
    template <typename... Args>
    explicit StrategyContainer(Args&&... args) : _containerClass(std::forward<Args>(args)...), strategy(this)
    {
    }
    // A copy has no children, hence no relations; it keeps the strategy's settings.
    StrategyContainer(const StrategyContainer& other) : _containerClass(other), strategy(this)
    {
        strategy.copySettings(other.strategy);
    }

    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override
    {
        if (!VSTGUI::isMessage(message, VSTGUI::kMsgViewSizeChanged))
            return _containerClass::notify(sender, message);
        if (!relayoutEnabled)
            return VSTGUI::kMessageNotified;
        relayoutEnabled = false;
        struct Restore {
            bool& flag;
            ~Restore() { flag = true; }
        } restore{relayoutEnabled};
        if (!strategy.layout(dynamic_cast<VSTGUI::CView*>(sender)))
            _containerClass::notify(sender, message);
        return VSTGUI::kMessageNotified;
    }

    bool addView(VSTGUI::CView* view) override { return addView(view, nullptr); }
    bool addView(VSTGUI::CView* view, VSTGUI::CView* before) override
    {
        if (!view || view->getParentView())
            return _containerClass::addView(view, before);
        if (!strategy.handlesAddition(view))
            strategy.addView(view);
        return _containerClass::addView(view, before);
    }
    bool removeView(VSTGUI::CView* view, bool withForget = true) override
    {
        if (view && view->getParentView() == this)
            strategy.removeView(view);
        return _containerClass::removeView(view, withForget);
    }
    bool removeAll(bool withForget = true) override
    {
        strategy.clear();
        return _containerClass::removeAll(withForget);
    }

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "_containerClass") == 0) || _containerClass::isTypeOf(className);
    }

    Strategy strategy;
    bool relayoutEnabled = true;
};

} // namespace Vantor
