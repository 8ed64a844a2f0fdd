// The result list while other threads change the browse context: task
// threads re-run searches that shrink and grow the page and announce
// downloads and uploads, while the GUI thread draws the list, hovers and
// presses its boxes. Every box works on its own copy of its row, so no
// drawing reads a row a refresh has freed (what the ThreadSanitizer and
// AddressSanitizer runs of this test are for), and the list ends showing the
// last search's page.
#include "ResultListFixture.h"

#include "core/KelDBContext.h"
#include "platform/gui/CFrame.h"

#include <atomic>
#include <thread>

using namespace VSTGUI;

class ResultListThreads : public ResultListTest {};

TEST_F(ResultListThreads, TheListDrawsWhileTaskThreadsRefreshTheResults)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> firstPage = pageIds();
    std::atomic<bool> done{false};
    std::atomic<int> refreshes{0};
    std::vector<std::thread> tasks;
    // Searches of 20, 14, 3 and 0 results, over and over.
    tasks.emplace_back([&] {
        const char* const texts[] = {"", "Pluck", "Kars Bass", "nothing like this"};
        for (int round = 0; !done; ++round) {
            kel->context->setSearchText(texts[round % 4]);
            ++refreshes;
        }
    });
    tasks.emplace_back([&] {
        while (!done) {
            kel->context->refresh(false);
            for (Poco::UInt32 id : firstPage) {
                KelEventHub::presetDownloading.notify(nullptr, id);
                const KelEventHub::PresetAndSynth upload(id, 0);
                KelEventHub::presetUploadRequested.notify(nullptr, upload);
            }
        }
    });
    const CPoint corner(list()->getViewSize().left, list()->getViewSize().top);
    for (int frameCount = 0; frameCount < 300 || refreshes < 40; ++frameCount) {
        list()->invalid();
        idle();
        CPoint where(corner.x + 30 + frameCount % 300, corner.y + 20 + (frameCount * 7) % 200);
        frame()->onMouseMoved(where, CButtonState(0));
        if (frameCount % 25 == 0) {
            where = CPoint(corner.x + 300, corner.y + 36);
            frame()->onMouseDown(where, CButtonState(kLButton | kControl));
            frame()->onMouseUp(where, CButtonState(kLButton | kControl));
        }
    }
    done = true;
    for (std::thread& task : tasks)
        task.join();

    kel->context->setSearchText("Pluck");
    idle(3);
    // The fifteen "Pluck" presets but the one named "Abend Lead".
    EXPECT_EQ(pageIds().size(), 14u);
    EXPECT_EQ(list()->getBoxCount(), 14);
    render("result-list-after-threads");
}
