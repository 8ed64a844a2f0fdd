/*
 * Drives an opened plugin editor the way a host and a user would, for tests of the result list.
 * SetUp opens the instance and starts recording its events; openEditor then puts up the window
 * that the pixel, box and mouse helpers work on. at and centreOf work out points from where a box
 * lies now, so a point goes stale once the list scrolls or reloads. press and move hand such
 * points to the frame. editRow and pageIds go past the window to the context's rows and hold its
 * lock while they do.
 */
#include "ResultListFixture.h"

#include "core/KelDBContext.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/GuiQueue.h"
#include "support/ShotPath.h"

using namespace VSTGUI;

void ResultListTest::SetUp()
{
    // A fatal failure inside openInstance ends SetUp here, so the recorder is made only on an
    // instance that opened.
    ASSERT_NO_FATAL_FAILURE(openInstance(home.home(), host, effect, kel, editor));
    recorder = std::make_unique<EventRecorder>(&kel->events, kel->context);
}

void ResultListTest::TearDown()
{
    // The recorder was built on the instance's events and context, so it goes before the effect is
    // closed. The effect is still null when opening failed.
    recorder.reset();
    if (effect)
        PluginHome::close(effect);
    Vantor::gui::GuiQueue::instance().drain();
}

bool ResultListTest::openEditor()
{
    if (!openEditorOf(effect, parentWindow))
        return false;
    idle(2);
    return list() != nullptr;
}

void ResultListTest::idle(int times)
{
    idleEditorOf(effect, times);
}

CFrame* ResultListTest::frame() const
{
    return editor->getFrame();
}

CColor ResultListTest::pixel(double x, double y) const
{
    return frame()->getBackBuffer()->getPixel(static_cast<int>(x), static_cast<int>(y));
}

void ResultListTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(frame()->saveScreenshot(shotPath(name)));
}

PresetBrowserSearchResultsListDisplayer* ResultListTest::list() const
{
    CFrame* window = frame();
    for (int32_t i = 0; window && i < window->getNbViews(); ++i)
        if (auto* found = dynamic_cast<PresetBrowserSearchResultsListDisplayer*>(window->getView(i)))
            return found;
    return nullptr;
}

PresetSearchResultBox* ResultListTest::boxOf(Poco::UInt32 presetId) const
{
    // An id that is not on the page ends as a null box: the test is marked failed but runs on, so
    // callers check the pointer.
    PresetSearchResultBox* box = list()->getResultBox(list()->findRow(presetId));
    EXPECT_NE(box, nullptr) << "no box shows preset " << presetId;
    return box;
}

void ResultListTest::show(Poco::UInt32 presetId)
{
    if (PresetSearchResultBox* box = boxOf(presetId))
        list()->makeRectVisible(box->getViewSize());
    idle();
}

CPoint ResultListTest::at(Poco::UInt32 presetId, double dx, double dy) const
{
    PresetSearchResultBox* box = boxOf(presetId);
    if (!box)
        return CPoint(-1, -1);
    CPoint point(box->getViewSize().left + dx, box->getViewSize().top + dy);
    box->localToFrame(point);
    return point;
}

CPoint ResultListTest::centreOf(Poco::UInt32 presetId) const
{
    PresetSearchResultBox* box = boxOf(presetId);
    return box ? at(presetId, box->getWidth() / 2, box->getHeight() / 2) : CPoint(-1, -1);
}

void ResultListTest::press(const CPoint& where, int32_t buttons)
{
    CPoint point(where);
    frame()->onMouseDown(point, CButtonState(buttons));
    // The frame takes the point by reference and may change it, so the release starts again from
    // where.
    point = where;
    frame()->onMouseUp(point, CButtonState(buttons));
}

void ResultListTest::move(const CPoint& where, int32_t buttons)
{
    CPoint point(where);
    frame()->onMouseMoved(point, CButtonState(buttons));
}

void ResultListTest::makeCurrent(Poco::UInt32 presetId)
{
    const unsigned int id = presetId;
    kel->events.presetSelectRequested.notify(this, id);
    idle(2);
}

void ResultListTest::editRow(Poco::UInt32 presetId, const std::function<void(KelDBBase::PresetResult&)>& edit)
{
    KelDBContext* context = kel->context;
    Poco::Mutex::ScopedLock guard(context->lock);
    for (KelDBBase::PresetResult& row : context->searchResults.results)
        if (row.itemId == presetId) {
            edit(row);
            return;
        }
    ADD_FAILURE() << "preset " << presetId << " is not on the page";
}

std::vector<Poco::UInt32> ResultListTest::pageIds() const
{
    KelDBContext* context = kel->context;
    Poco::Mutex::ScopedLock guard(context->lock);
    std::vector<Poco::UInt32> ids;
    for (const KelDBBase::PresetResult& row : context->searchResults.results)
        ids.push_back(row.itemId);
    return ids;
}
