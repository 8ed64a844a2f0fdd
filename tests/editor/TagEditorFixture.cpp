/*
 * Runs a plug-in instance with its editor for a test, finds tag lists by type id, presses views
 * through the frame and reads back rows, pixels and query tags. SetUp builds the home and then the
 * instance, but leaves openEditor to the test. Row lookups go from list through source, item and
 * tags to row and box, searching the frame's views afresh on each call, so no pointer is cached
 * between calls.
 */
#include "TagEditorFixture.h"

#include "core/KelDBContext.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/CScrollView.h"
#include "platform/gui/GuiQueue.h"
#include "support/ShotPath.h"

#include <cstdlib>

using namespace VSTGUI;

void TagEditorTest::SetUp()
{
    home = std::make_unique<EditorHome>();
    prepareHome(*home);
    newInstance();
}

void TagEditorTest::TearDown()
{
    // Null when set-up failed before an instance was made.
    if (effect)
        PluginHome::close(effect);
    effect = nullptr;
    Vantor::gui::GuiQueue::instance().drain();
}

void TagEditorTest::newInstance()
{
    if (effect)
        PluginHome::close(effect);
    // A fatal failure inside openInstance ends only that function; the macro makes newInstance
    // return as well.
    ASSERT_NO_FATAL_FAILURE(openInstance(home->home(), host, effect, kel, editor));
}

bool TagEditorTest::openEditor()
{
    return openEditorOf(effect, parentWindow);
}

void TagEditorTest::closeEditor()
{
    // Closes the editor only; the instance lives on until newInstance or TearDown closes it.
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0);
}

void TagEditorTest::idle(int times)
{
    idleEditorOf(effect, times);
}

void TagEditorTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(frame()->saveScreenshot(shotPath(name)));
}

PresetBrowserContextListDisplayer* TagEditorTest::list(Poco::UInt32 typeId) const
{
    // The cast is unchecked: each displayer among the top-level views must have a
    // ContextResultsDataSource as its source.
    for (auto* shown : views<PresetBrowserContextListDisplayer>())
        if (static_cast<ContextResultsDataSource*>(shown->source)->getTypeId() == typeId)
            return shown;
    return nullptr;
}

ContextResultsDataSource* TagEditorTest::source(Poco::UInt32 typeId) const
{
    PresetBrowserContextListDisplayer* shown = list(typeId);
    return shown ? static_cast<ContextResultsDataSource*>(shown->source) : nullptr;
}

ContextResultsDataSource::Item TagEditorTest::item(Poco::UInt32 typeId, int index) const
{
    ContextResultsDataSource::Item read;
    // The list must exist, since source gives null for an unknown type.
    source(typeId)->getItem(index, read);
    return read;
}

std::vector<Poco::UInt32> TagEditorTest::tags(Poco::UInt32 typeId) const
{
    std::vector<Poco::UInt32> ids;
    for (int i = 0; i < source(typeId)->getCount(); ++i)
        ids.push_back(item(typeId, i).id);
    return ids;
}

int TagEditorTest::row(Poco::UInt32 typeId, Poco::UInt32 tag) const
{
    const std::vector<Poco::UInt32> ids = tags(typeId);
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == tag)
            return static_cast<int>(i);
    return -1;
}

CView* TagEditorTest::box(Poco::UInt32 typeId, Poco::UInt32 tag) const
{
    const int index = row(typeId, tag);
    PresetBrowserContextListDisplayer* shown = list(typeId);
    // Row and box share one index. A missing tag (-1) or a row without a box gives null, which
    // press reports as a failed assertion.
    if (index < 0 || index >= shown->getBoxCount())
        return nullptr;
    return shown->getBox(index);
}

CRect TagEditorTest::inFrame(const CView* view)
{
    // The view's rectangle is in its parent's system (a container's own
    // localToFrame would take it for a point inside the container).
    CPoint topLeft = view->getViewSize().getTopLeft();
    if (const CView* parent = view->getParentView())
        parent->localToFrame(topLeft);
    CRect rect = view->getViewSize();
    // Moving keeps the size: a 100 by 20 view whose corner maps to (50, 80) becomes (50, 80, 150,
    // 100).
    rect.moveTo(topLeft);
    return rect;
}

CPoint TagEditorTest::shownAt(CView* view)
{
    // A row out of a list's view is scrolled to first, as the user would.
    if (auto* list = dynamic_cast<CScrollView*>(view->getParentView()))
        list->makeRectVisible(view->getViewSize());
    // Computed after the scroll, which can change where the row lies in the frame.
    return centre(inFrame(view));
}

void TagEditorTest::press(CView* view, int32_t buttons)
{
    // A failed assertion returns from press before any mouse event is sent, but the calling test
    // goes on.
    ASSERT_NE(view, nullptr);
    const CPoint where = shownAt(view);
    // The press reaches the view only where it is shown.
    ASSERT_EQ(view, frame()->getViewAt(where, true));
    pressAt(where, buttons);
}

void TagEditorTest::pressAt(CPoint where, int32_t buttons)
{
    CPoint at = where;
    frame()->onMouseDown(at, CButtonState(buttons));
    at = where;
    // The release drops the button bits and keeps the modifiers: kLButton | kControl is released
    // as kControl.
    frame()->onMouseUp(at, CButtonState(buttons & ~(kLButton | kRButton | kMButton)));
    // The pointer leaves again, so that no hover look stays behind.
    at = CPoint(0, 0);
    frame()->onMouseMoved(at, CButtonState());
}

CCoord TagEditorTest::textWidth(const std::string& text, CFontDesc* font)
{
    COffscreenContext measure(4, 4);
    measure.setFont(font, 0, -1);
    return measure.getStringWidth(text.c_str());
}

int TagEditorTest::ink(const CRect& rect, const CColor& colour, int distance) const
{
    // Reads what was last drawn, so pending changes need an idle or render first.
    const COffscreenContext& drawn = *frame()->getBackBuffer();
    int count = 0;
    // Right and bottom edges are excluded: from 10 to 12 covers pixels 10 and 11.
    for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y)
        for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
            const CColor pixel = drawn.getPixel(x, y);
            // The distance is the sum over three channels, alpha ignored: differences of 10, 10
            // and 4 make 24, which still counts at the default.
            if (std::abs(pixel.red - colour.red) + std::abs(pixel.green - colour.green) +
                    std::abs(pixel.blue - colour.blue) <=
                distance)
                ++count;
        }
    return count;
}

std::vector<Poco::UInt32> TagEditorTest::requiredTags() const
{
    // Held until the returned copy is made, so the list cannot change under it by code taking the
    // same lock.
    Poco::Mutex::ScopedLock guard(kel->context->lock);
    return kel->context->query->includedTags;
}

std::vector<Poco::UInt32> TagEditorTest::excludedTags() const
{
    Poco::Mutex::ScopedLock guard(kel->context->lock);
    return kel->context->query->excludedTags;
}

void TagEditorTest::makeCurrent(Poco::UInt32 presetId)
{
    // Set before refresh, so that the refresh already finds the new id in the context.
    kel->context->currentPresetId = presetId;
    kel->context->refresh(true);
}
