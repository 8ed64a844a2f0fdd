/*
 * Opens the editor on a glow manager that has no timer thread, so glow ticks and clock time move
 * only when a test calls for them. Setup puts that manager in the singleton slot, opens the editor
 * and records events; presses and waits then drive it. Teardown undoes this in reverse, and the
 * service variant wraps both steps with a running service.
 */
#include "ToolbarFixture.h"

#include "core/KelEventHub.h"
#include "core/Singleton.h"
#include "sync/KelServerInterface.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>

using namespace VSTGUI;

void ToolbarTest::SetUp()
{
    // Before anything creates the usual one; the cleanup of the last
    // instance deletes it like the usual one.
    Vantor::GlowManager** slot = Vantor::GlowManager::instance(true);
    ASSERT_EQ(*slot, nullptr) << "a glow manager with a timer thread is left from before";
    *slot = new Vantor::GlowManager(false);
    ExecutionnerRegistry::add(new Executionner<Vantor::GlowManager>());
    glow = *slot;
    EditorTest::SetUp();
    recorder = std::make_unique<EventRecorder>(&kel->events, kel->context);
    ASSERT_TRUE(openEditor());
    if (KelServerInterface* server = takeServiceAside ? KelServerInterface::existing() : nullptr) {
        // Poco removes a delegate by matching target and method, so this cast must be the same one
        // letServiceFollow() uses.
        KelEventHub::onlineModeChanged -= Poco::delegate(static_cast<KelServerInterfaceBase*>(server), &KelServerInterfaceBase::onOnlineModeChanged);
        serviceAside = true;
    }
    // The welcome message of a database without enabled synths.
    editor->closeModalPanel();
    // Drops what opening the editor and closing the panel fired, so tests start from an empty
    // record.
    recorder->clear();
}

void ToolbarTest::TearDown()
{
    letServiceFollow();
    recorder.reset();
    EditorTest::TearDown();
}

void ToolbarTest::press(CView& view, int32_t buttons)
{
    // The view's rectangle is used as frame coordinates: edges 10 and 200 give x = 105.
    const CRect& size = view.getViewSize();
    const CPoint middle((size.left + size.right) / 2, (size.top + size.bottom) / 2);
    CPoint at(middle);
    frame()->onMouseDown(at, CButtonState(buttons));
    // onMouseDown takes the point by reference and may change it.
    at = middle;
    frame()->onMouseUp(at, CButtonState(buttons & ~kDoubleClick));
}

void ToolbarTest::wait(uint64_t ms)
{
    clock->advance(ms);
    idle();
}

void ToolbarTest::tick(int times)
{
    for (int i = 0; i < times; ++i) {
        glow->tick();
        idle();
    }
}

std::vector<EventRecorder::Event> ToolbarTest::firedBy(const std::string& name, const void* sender) const
{
    std::vector<EventRecorder::Event> fired;
    for (const EventRecorder::Event& event : recorder->of(name))
        if (event.sender == sender)
            fired.push_back(event);
    return fired;
}

// The flag makes a second call do nothing, so TearDown can follow a test's own call without
// subscribing twice.
void ToolbarTest::letServiceFollow()
{
    KelServerInterface* server = KelServerInterface::existing();
    if (serviceAside && server)
        KelEventHub::onlineModeChanged += Poco::delegate(static_cast<KelServerInterfaceBase*>(server), &KelServerInterfaceBase::onOnlineModeChanged);
    serviceAside = false;
}

void ToolbarServiceTest::SetUp()
{
    const std::string folder = editorHome.home().root() + "/service/";
    service = std::make_unique<KelPresetService>(folder);
    service->start(0);
    DbHome& db = editorHome.db();
    db.temp().addSetting("server.listenerURL", service->listenerURL());
    db.temp().addSetting("server.httpRequestPause", "5");
    db.temp().addSetting("server.httpMaxRetries", "3");
    Poco::File(service->publicKeyPath()).copyTo(db.folder() + "server.pem");
    // Must be set before the base SetUp, which reads it.
    takeServiceAside = false;
    ToolbarTest::SetUp();
}

void ToolbarServiceTest::TearDown()
{
    ToolbarTest::TearDown();
    service->stop();
}
