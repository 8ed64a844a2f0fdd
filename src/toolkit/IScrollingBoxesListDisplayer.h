// A scrolling list of boxes: one view per item of a data source, in a grid of
// a fixed number of columns inside a scroll view with a vertical scrollbar.
// The list keeps exactly as many boxes as the source has items, adding and
// removing them at the end, so box i always shows item i; a box reads its
// item from the source itself. Concrete lists make their boxes through
// IControlFactory.
//
// The scrollbar's colours come from the skin keys "scrollbarFrameColor",
// "scrollbarBackgroundColor" and "scrollbarColor" (required; a missing one
// throws Poco::NotFoundException out of the constructor).
//
// Threads: the source's events call the handlers on the firing thread, which
// must be the GUI thread (see IAbstractDataSource). boxes is guarded by lock,
// released before the scroll size is recomputed. The source must outlive the
// list, or the list goes first (its destructor unsubscribes).
#pragma once

#include "platform/gui/CScrollView.h"
#include "toolkit/IAbstractDataSource.h"

#include <Poco/Mutex.h>

#include <vector>

namespace Vantor {

class IControlFactory {
public:
    virtual ~IControlFactory() = default;
    // The size of one box (left and top normally 0).
    virtual void getControlSize(VSTGUI::CRect& size) = 0;
    // A new box on rect that shows item index of source.
    virtual VSTGUI::CView* createControl(const VSTGUI::CRect& rect, VSTGUI::CControlListener* listener, int32_t tag,
                                         IAbstractDataSource* source, int32_t index) = 0;
};

class IScrollingBoxesListDisplayer : public VSTGUI::CScrollView, public IControlFactory {
public:
    // Poco::InvalidArgumentException for columns below 1 (a skin's count is
    // checked where it is read, GuiProperties::getCount).
    IScrollingBoxesListDisplayer(const VSTGUI::CRect& size, VSTGUI::CFrame* frame, int32_t columns,
                                 int32_t scrollbarWidth, IAbstractDataSource* source);
    ~IScrollingBoxesListDisplayer() override;

    // Marks every box and the list dirty; nothing while the list is not in a frame.
    virtual void onContentChanged(const void* sender, int& value);
    // Adds or removes boxes at the end until there is one per item, then
    // marks all dirty; nothing while the list is not in a frame (it catches
    // up at the next change after it is shown).
    virtual void onCountChanged(const void* sender, int& value);
    // The grid place of box index: column index mod columns, row index div
    // columns, each step one box plus its spacing.
    virtual void getControlRect(int32_t index, VSTGUI::CRect& rect);

    // count more boxes at the end, at their grid places in the scrolled content.
    void addControls(int32_t count);
    // count boxes fewer, from the end.
    void removeControls(int32_t count);
    // The content as tall as the last row and as wide as the columns, in
    // rows of a box and its spacing: the list shows whole rows only and one
    // wheel step scrolls one row. The scroll position is kept where the new
    // content still reaches it, else it is its new end.
    void updateScrollSize();
    void invalidateControl(int32_t index);
    int32_t getBoxCount();
    VSTGUI::CView* getBox(int32_t index);

    Poco::FastMutex lock;              // boxes
    IAbstractDataSource* source;
    int32_t columns;
    double hspacing = 0;
    double vspacing = 0;
    std::vector<VSTGUI::CView*> boxes;

private:
    bool inFrame() const { return getFrame() != nullptr; }
};

} // namespace Vantor
