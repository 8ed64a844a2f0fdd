// How a container places its children: a strategy is told of every view
// added to or removed from its container and of every child whose size
// changed, and moves the children it is responsible for.
#pragma once

namespace VSTGUI {
class CView;
}

namespace Vantor {

class ILayoutStrategy {
public:
    virtual ~ILayoutStrategy() = default;
    // Lays out again after changed moved or changed size; answers whether
    // the strategy took care of it (false lets the container do its own).
    virtual bool layout(VSTGUI::CView* changed) = 0;
    // A view is about to join the container (it has no parent yet).
    virtual void addView(VSTGUI::CView* view) { layout(view); }
    // A view is about to leave the container.
    virtual void removeView(VSTGUI::CView* view) {}
    // Every view is about to leave the container.
    virtual void clear() {}
    // Whether the strategy adds the view itself; no strategy does.
    virtual bool handlesAddition(VSTGUI::CView* view) { return false; }
};

} // namespace Vantor
