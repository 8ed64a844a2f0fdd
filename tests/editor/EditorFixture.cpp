/*
 * Builds a Kel instance inside the test process, drives its editor through the host's dispatcher
 * and reads back what it drew and wrote. SetUp lays out the skin before it makes the instance, and
 * the editor opens only when a test asks for it. The pixel helpers compare the frame's back buffer
 * with a separately drawn image, so whatever is due must be drawn first. Teardown closes the
 * instance and drains the GUI queue while the recording services are still installed.
 */
#include "EditorFixture.h"

#include "DefaultSkin.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/GuiQueue.h"
#include "editor/MsgPanel.h"
#include "toolkit/AbstractStaticText.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/GuiProperties.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <tuple>

using namespace VSTGUI;

// The path is made by plain joining, so settingsFolder must end with a slash. A failure is thrown,
// which GoogleTest reports as a failure of the running test.
void layDefaultSkin(const std::string& settingsFolder)
{
    std::string error;
    if (!DefaultSkin::write(settingsFolder + "skins/default/", error))
        throw std::runtime_error("cannot lay out the default skin: " + error);
}

std::vector<std::string> messageTexts(const PresetBrowserVstiEditor& editor)
{
    std::vector<std::string> texts;
    const auto* text = editor.getMessagePanel()->text;
    // Views that are not static texts are skipped, so an index in the result need not be the
    // view's index in the panel.
    for (int32_t i = 0; i < text->getNbViews(); ++i)
        if (const auto* piece = dynamic_cast<const Vantor::AbstractStaticText*>(text->getView(i)))
            texts.push_back(piece->text);
    return texts;
}

// Watches the folder, not the file: the file need not exist yet, and one renamed over it is still
// seen. Writes count from here on. Without IN_NONBLOCK, take() would hang once the queue is empty.
FileWrites::FileWrites(const std::string& folder, const std::string& name)
    : descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name(name)
{
    if (descriptor < 0 || ::inotify_add_watch(descriptor, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        throw std::runtime_error("inotify on " + folder);
}

FileWrites::~FileWrites() { ::close(descriptor); }

int FileWrites::take()
{
    int writes = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        // Reads until the queue is empty, when the non-blocking read returns -1; an error ends the
        // count in the same way.
        const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
        if (got <= 0)
            return writes;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event without a name has len 0 and is passed over. The comparison stops at the
            // first null, so the padding after the name does no harm.
            if (event->len > 0 && name == event->name)
                ++writes;
            // Events vary in size, as len covers the name with its padding: with a len of 16, the
            // next event starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

EditorServices::EditorServices()
    : clock(std::make_shared<Vantor::gui::FakeGuiClock>()),
      dialogs(std::make_shared<Vantor::os::RecordingDialogService>()),
      pages(std::make_shared<Vantor::os::RecordingWebPageOpener>()),
      previousClock(Vantor::gui::GuiClock::install(clock)),
      previousDialogs(Vantor::os::installDialogService(dialogs)),
      previousOpener(Vantor::os::installWebPageOpener(pages))
{
}

EditorServices::~EditorServices()
{
    // Drained first, so that leftover GUI work meets the recording services and not the restored
    // ones.
    Vantor::gui::GuiQueue::instance().drain();
    Vantor::os::installWebPageOpener(previousOpener);
    Vantor::os::installDialogService(previousDialogs);
    Vantor::gui::GuiClock::install(previousClock);
}

void openInstance(PluginHome& home, RecordingHost& host, AEffect*& effect, PresetBrowserVsti*& kel,
                  PresetBrowserVstiEditor*& editor)
{
    // Stored before the checks, so TearDown can still close the effect when the editor turns out
    // to be missing.
    effect = home.createInstance(host);
    ASSERT_NE(effect, nullptr);
    kel = PluginHome::instance(effect);
    editor = dynamic_cast<PresetBrowserVstiEditor*>(kel->getEditor());
    ASSERT_NE(editor, nullptr);
    // Has to be set before effEditOpen, which takes the kind of parent window from it.
    editor->platformType = kOffscreen;
}

bool openEditorOf(AEffect* effect, int& parentWindow)
{
    return effect->dispatcher(effect, effEditOpen, 0, 0, &parentWindow, 0) != 0;
}

void idleEditorOf(AEffect* effect, int times)
{
    for (int i = 0; i < times; ++i)
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
}

void EditorTest::SetUp()
{
    layDefaultSkin(home.db().folder());
    // A failed ASSERT in openInstance leaves only that function; this wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(openInstance(home, host, effect, kel, editor));
    // Made after the instance, so settings written while it was being created are not counted.
    settingsWrites = std::make_unique<FileWrites>(home.db().folder(), "kel.properties");
}

void EditorTest::TearDown()
{
    // TearDown runs even when SetUp failed, and then effect may be null.
    if (effect)
        PluginHome::close(effect);
    Vantor::gui::GuiQueue::instance().drain();
}

bool EditorTest::openEditor()
{
    return openEditorOf(effect, parentWindow);
}

void EditorTest::idle(int times)
{
    idleEditorOf(effect, times);
}

void EditorTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(frame()->saveScreenshot(shotPath(name)));
}

std::unique_ptr<COffscreenContext> backgroundImage()
{
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    CBitmapEx* bitmap = skin->getBitmap("Frame.background", skin->getString("Frame.background"));
    auto image = std::make_unique<COffscreenContext>(static_cast<int>(bitmap->getWidth()),
                                                     static_cast<int>(bitmap->getHeight()));
    bitmap->draw(image.get(), CRect(0, 0, bitmap->getWidth(), bitmap->getHeight()), CPoint(0, 0), 1.f);
    // Gives back the reference from getBitmap; the pixels are already in image.
    bitmap->forget();
    return image;
}

bool inSortOrder(ContextResultsDataSource& source, bool byMatches)
{
    std::vector<std::tuple<int, int, std::string>> keys;   // level, then count or name
    for (int32_t row = 0; row < source.getCount(); ++row) {
        ContextResultsDataSource::Item item;
        source.getItem(row, item);
        std::string name = item.name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // The 10 moves rows without matches behind the rest, as long as levels differ by less than
        // ten, and the negated count puts larger counts first: level 1 with 5 matches gives (1,
        // -5), with 2 gives (1, -2), with none (11, 0). Rows with equal keys may stand in either
        // order.
        if (byMatches)
            keys.emplace_back(item.level + (item.count == 0 ? 10 : 0), -item.count, "");
        else
            keys.emplace_back(item.level, 0, name);
    }
    return std::is_sorted(keys.begin(), keys.end());
}

void EditorTest::click(double x, double y)
{
    // The point is set afresh before the release, because onMouseDown takes it by reference and
    // may change it.
    CPoint where(x, y);
    frame()->onMouseDown(where, CButtonState(kLButton));
    where = CPoint(x, y);
    frame()->onMouseUp(where, CButtonState(kLButton));
}

int differingPixels(const CFrame& frame, const COffscreenContext& image, const CRect& except)
{
    const COffscreenContext& drawn = *frame.getBackBuffer();
    int differing = 0;
    // Runs over the drawn buffer's size, so image should be at least as large.
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            if (!except.pointInside(CPoint(x, y)) && drawn.getPixel(x, y) != image.getPixel(x, y))
                ++differing;
    return differing;
}

int differingPixelsBesideViews(const CFrame& frame, const COffscreenContext& image)
{
    const COffscreenContext& drawn = *frame.getBackBuffer();
    int differing = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x) {
            bool covered = false;
            // Looks only at the frame's direct children, by their rectangles, so a view's
            // transparent parts count as covered too.
            for (int32_t i = 0; i < frame.getNbViews() && !covered; ++i)
                covered = frame.getView(i)->getViewSize().pointInside(CPoint(x, y));
            if (!covered && drawn.getPixel(x, y) != image.getPixel(x, y))
                ++differing;
        }
    return differing;
}
