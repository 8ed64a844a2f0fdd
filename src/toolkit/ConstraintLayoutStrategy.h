// Places the children of a container by relations between them: B right of
// A, B below A, B aligned with A's left or right edge. When a view moves or
// changes size, the views related to it move, and the views related to
// those in turn; each relation is applied at most once per pass, which ends
// chains and cycles.
//
// With autoConstrain, every added view is linked to the view added before it
// (or, after newLine, to the first view of the current line) with
// currentType: the multi-line texts build their lines that way.
//
// The strategy never owns views; it forgets the relations of a view when the
// view leaves the container through it. A layout asked for while a pass is
// running (a view resized by the pass tells its container) does nothing.
// GUI thread only.
#pragma once

#include "toolkit/ILayoutStrategy.h"

#include "platform/gui/CRect.h"

#include <cstdint>
#include <vector>

namespace VSTGUI {
class CViewContainer;
}

namespace Vantor {

class ConstraintLayoutStrategy : public ILayoutStrategy {
public:
    enum ConstraintType : int32_t { RIGHT_OF = 0, BELOW = 1, ALIGN_LEFT = 2, ALIGN_RIGHT = 3 };

    struct Constraint {
        ConstraintType type;
        VSTGUI::CView* anchor;   // the view the relation refers to
        VSTGUI::CView* target;   // the view the relation places
        bool pending;            // may still be applied in the current pass
    };

    explicit ConstraintLayoutStrategy(VSTGUI::CViewContainer* owner) : owner(owner) {}
    ConstraintLayoutStrategy(const ConstraintLayoutStrategy&) = delete;
    ConstraintLayoutStrategy& operator=(const ConstraintLayoutStrategy&) = delete;

    // Takes enabled and the gaps of other (a copied container has no children yet).
    void copySettings(const ConstraintLayoutStrategy& other);

    // Appends a relation; the caller then lays out with its anchor.
    void addConstraint(ConstraintType type, VSTGUI::CView* anchor, VSTGUI::CView* target);
    const std::vector<Constraint>& getConstraints() const { return constraints; }

    // Moves the views related to changed; always true (also when disabled,
    // which moves nothing).
    bool layout(VSTGUI::CView* changed) override;
    // With autoConstrain: links view to the previous one (see above).
    void addView(VSTGUI::CView* view) override;
    // A chain A -> view -> B of one type becomes A -> B; every other
    // relation of view is dropped; the rest is laid out again.
    void removeView(VSTGUI::CView* view) override;
    void clear() override;

    VSTGUI::CViewContainer* owner;
    bool enabled = true;
    bool autoConstrain = false;
    bool newLine = false;
    VSTGUI::CView* lineStart = nullptr;
    ConstraintType newLineType = BELOW;
    ConstraintType currentType = RIGHT_OF;
    VSTGUI::CView* previous = nullptr;
    VSTGUI::CView* last = nullptr;
    int32_t hspace = 0;   // extra gap of RIGHT_OF
    int32_t vspace = 0;   // extra gap of BELOW

private:
    // Applies the pending relations of changed, then those of every view it moved.
    void pass(VSTGUI::CView* changed);
    // The rectangle of view; the owner's own extent (0, 0, width, height) for the owner.
    VSTGUI::CRect rectOf(VSTGUI::CView* view) const;
    // Gives view the rectangle; true when it moved.
    bool place(VSTGUI::CView* view, const VSTGUI::CRect& rect);

    std::vector<Constraint> constraints;
    bool running = false;
};

} // namespace Vantor
