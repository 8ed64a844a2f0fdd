// Constraint layout: the placing rules of each relation and the passes that
// carry a change along chains of relations.
#include "toolkit/ConstraintLayoutStrategy.h"

#include "platform/gui/CViewContainer.h"

#include <algorithm>

using namespace VSTGUI;

namespace Vantor {

// Keeps views in place relative to one another through a list of anchor and target relations.
// addView links a new view to an earlier one and starts a layout from that anchor; pass then moves
// the neighbours and goes on from each view that moved. A relation is used once per layout, marked
// by pending, so that even a ring of relations ends. A view that leaves must go through removeView
// or clear, or later passes would still place it.
void ConstraintLayoutStrategy::copySettings(const ConstraintLayoutStrategy& other)
{
    enabled = other.enabled;
    hspace = other.hspace;
    vspace = other.vspace;
}

void ConstraintLayoutStrategy::addConstraint(ConstraintType type, CView* anchor, CView* target)
{
    constraints.push_back({type, anchor, target, true});
}

CRect ConstraintLayoutStrategy::rectOf(CView* view) const
{
    // The children's rectangles are relative to the owner, so the owner counts as starting at 0,
    // 0.
    if (view == owner)
        return CRect(0, 0, owner->getWidth(), owner->getHeight());
    return view->getViewSize();
}

bool ConstraintLayoutStrategy::place(CView* view, const CRect& rect)
{
    // Compared before the view is resized; afterwards the two would be equal and no chain would go
    // on.
    bool moved = rect != view->getViewSize();
    view->setMouseableArea(rect);
    view->setViewSize(rect, true);
    return moved;
}

bool ConstraintLayoutStrategy::layout(CView* changed)
{
    if (!enabled || running || !changed)
        return true;
    // Views resized below tell the owner, which asks for a layout again:
    // running turns those requests away.
    running = true;
    pass(changed);
    running = false;
    // Made ready again only after the whole pass, for the next layout.
    for (Constraint& c : constraints)
        c.pending = true;
    owner->invalid();
    return true;
}

void ConstraintLayoutStrategy::pass(CView* changed)
{
    std::vector<CView*> moved;
    for (Constraint& c : constraints) {
        if (!c.pending)
            continue;
        if (c.anchor == changed) {
            c.pending = false;
            CRect a = rectOf(c.anchor);
            if (c.target == owner) {
                // A relation to the owner itself keeps the anchor at the owner's edge.
                CRect r(a);
                // In an owner 200 wide, a view at 50 to 90 aligned right moves by 110 to 160 to
                // 200. The other two relation types have no effect against the owner.
                if (c.type == ALIGN_LEFT)
                    place(c.anchor, r.offset(-r.left, 0));
                else if (c.type == ALIGN_RIGHT)
                    place(c.anchor, r.offset(owner->getWidth() - r.right, 0));
                continue;
            }
            CRect t = rectOf(c.target);
            CRect r(t);
            // Example: an anchor with right edge 50 and hspace 4 puts a RIGHT_OF target at left
            // 55, level with the anchor's top. The two alignments change only the horizontal
            // position.
            switch (c.type) {
            case RIGHT_OF: r.moveTo(CPoint(a.right + 1 + hspace, a.top)); break;
            case BELOW: r.moveTo(CPoint(a.left, a.bottom + 1 + vspace)); break;
            case ALIGN_LEFT: r.moveTo(CPoint(a.left, t.top)); break;
            case ALIGN_RIGHT: r.moveTo(CPoint(a.right - t.getWidth(), t.top)); break;
            }
            // Only a view that really moved is followed further, so a chain stops where nothing
            // changes.
            if (place(c.target, r))
                moved.push_back(c.target);
        } else if (c.target == changed) {
            // The target moved: the anchor follows so that the relation holds again.
            c.pending = false;
            CRect t = rectOf(c.target);
            CRect a = rectOf(c.anchor);
            CRect r(a);
            // The inverse of the rules above: a target at left 55, hspace 4 and an anchor 40 wide
            // give 55 - 1 - 4 - 40 = 10.
            switch (c.type) {
            case RIGHT_OF: r.moveTo(CPoint(t.left - 1 - hspace - a.getWidth(), t.top)); break;
            case BELOW: r.moveTo(CPoint(t.left, t.top - 1 - vspace - a.getHeight())); break;
            case ALIGN_LEFT: r.moveTo(CPoint(t.left, a.top)); break;
            case ALIGN_RIGHT: r.moveTo(CPoint(t.right - a.getWidth(), a.top)); break;
            }
            // The owner is never moved to suit one of its children.
            if (c.anchor != owner && place(c.anchor, r))
                moved.push_back(c.anchor);
        }
    }
    // Followed after the loop, so that all direct neighbours are placed first. The relation that
    // moved a view is already spent and cannot push it back.
    for (CView* view : moved)
        pass(view);
}

void ConstraintLayoutStrategy::addView(CView* view)
{
    if (!enabled || !autoConstrain)
        return;
    // Example: A starts a line, B stands right of it, then a new line begins with C. C is anchored
    // to A, not to B, so it starts at A's left edge. The first view has no anchor and stays where
    // it is.
    CView* anchor = newLine && lineStart ? lineStart : last;
    previous = anchor;
    last = view;
    // Updated only after the anchor was chosen, or a new line would be anchored to itself.
    if (currentType == newLineType)
        lineStart = view;
    newLine = false;
    if (anchor) {
        addConstraint(currentType, anchor, view);
        layout(anchor);
    }
}

void ConstraintLayoutStrategy::removeView(CView* view)
{
    // A chain anchor -> view -> next of one type becomes anchor -> next.
    for (size_t i = 0; i < constraints.size();) {
        const Constraint& in = constraints[i];
        auto out = in.target != view ? constraints.end()
                                     : std::find_if(constraints.begin(), constraints.end(), [&](const Constraint& c) {
                                           return c.anchor == view && c.type == in.type;
                                       });
        if (out == constraints.end()) {
            ++i;
            continue;
        }
        // Copied before the erase, which invalidates both in and out. The index then stays, as the
        // next relation has slid into its place.
        out->anchor = in.anchor;
        constraints.erase(constraints.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Relations that could not be joined, such as RIGHT_OF followed by BELOW, are dropped here.
    constraints.erase(std::remove_if(constraints.begin(), constraints.end(),
                                     [view](const Constraint& c) { return c.anchor == view || c.target == view; }),
                      constraints.end());
    // Cleared so that the next addView cannot anchor to a view that is gone.
    if (previous == view)
        previous = nullptr;
    if (last == view)
        last = nullptr;
    if (lineStart == view)
        lineStart = nullptr;
    // Closes the gap by a layout from the first relation's anchor, which reaches the views linked
    // to it.
    if (!constraints.empty())
        layout(constraints.front().anchor);
}

void ConstraintLayoutStrategy::clear()
{
    // The spacing and link type settings stay; the next view added is a first one, without an
    // anchor.
    constraints.clear();
    previous = nullptr;
    last = nullptr;
    lineStart = nullptr;
    newLine = false;
}

} // namespace Vantor
