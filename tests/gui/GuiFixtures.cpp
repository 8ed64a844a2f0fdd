#include "GuiFixtures.h"

#include "platform/gui/CFontDesc.h"

#include "platform/gui/GuiErrors.h"


#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace VSTGUI;

ReportingEdit::ReportingEdit(const CRect& size, CControlListener* listener, const char* text)
    : CTextEdit(size, listener, 7, text)
{
    auto font = new CFontDesc("DejaVu Sans", 12);
    setFont(font);
    font->forget();
}

std::string writePng(const std::string& name, int width, int height,
                     const std::function<void(CDrawContext&)>& fill)
{
    COffscreenContext image(width, height);
    fill(image);
    std::string path = shotPath(name);
    if (!image.savePNG(path))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string stderrOf(const std::function<void()>& run)
{
    // One file per process: CTest runs test cases side by side.
    std::string path = shotPath("stderr-" + std::to_string(::getpid())) + ".txt";
    std::fflush(stderr);
    int saved = ::dup(2);
    int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(file, 2);
    ::close(file);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(path);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return written;
}

bool samePixels(const COffscreenContext& a, const COffscreenContext& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixel(x, y) != b.getPixel(x, y))
                return false;
    return true;
}

void OffscreenFrameTest::SetUp()
{
    clock = std::make_shared<Vantor::gui::FakeGuiClock>();
    previousClock = Vantor::gui::GuiClock::install(clock);
    Vantor::gui::resetReportedErrors();
    frame = new CFrame(CRect(0, 0, width, height));
    frame->setBackgroundColor(kWhiteCColor);
    ASSERT_TRUE(frame->open(nullptr, kOffscreen));
}

void OffscreenFrameTest::TearDown()
{
    if (frame)
        frame->close();
    Vantor::gui::GuiClock::install(previousClock);
}

void OffscreenFrameTest::render(const std::string& name)
{
    frame->idle();
    frame->saveScreenshot(shotPath(name));
}

RecordingView::RecordingView(const CRect& size, std::vector<std::string>* log, std::string name, CColor color)
    : CView(size), log(log), name(std::move(name)), color(color)
{
}

void RecordingView::note(const std::string& what)
{
    if (log)
        log->push_back(name + " " + what);
}

void RecordingView::draw(CDrawContext* context)
{
    ++draws;
    if (throwOnDraw)
        throw std::runtime_error("broken drawing");
    context->setFillColor(color);
    context->drawRect(getViewSize(), kDrawFilled);
    setDirty(false);
}

CMouseEventResult RecordingView::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    note("down " + pointText(where));
    if (throwOnDown)
        throw std::runtime_error("broken press");
    return downResult;
}

CMouseEventResult RecordingView::onMouseUp(CPoint& where, const CButtonState&)
{
    note("up " + pointText(where));
    return kMouseEventHandled;
}

CMouseEventResult RecordingView::onMouseMoved(CPoint& where, const CButtonState&)
{
    note("moved " + pointText(where));
    return kMouseEventHandled;
}

CMouseEventResult RecordingView::onMouseEntered(CPoint& where, const CButtonState&)
{
    note("enter");
    return kMouseEventHandled;
}

CMouseEventResult RecordingView::onMouseExited(CPoint& where, const CButtonState&)
{
    note("exit");
    return kMouseEventHandled;
}

bool RecordingView::onWheel(const CPoint& where, const float& distance, const CButtonState&)
{
    note("wheel " + pointText(where) + " " + std::to_string(static_cast<int>(distance)));
    return true;
}

int32_t RecordingView::onKeyDown(VstKeyCode& key)
{
    note("key " + std::to_string(key.character) + "/" + std::to_string(key.virt));
    return 1;
}

bool RecordingView::onDrop(CDragContainer*, const CPoint& where)
{
    note("drop " + pointText(where));
    return true;
}

void RecordingView::onDragEnter(CDragContainer*, const CPoint& where)
{
    note("dragEnter " + pointText(where));
}

void RecordingView::onDragLeave(CDragContainer*, const CPoint& where)
{
    note("dragLeave " + pointText(where));
}

void RecordingView::onDragMove(CDragContainer*, const CPoint& where)
{
    note("dragMove " + pointText(where));
}

void RecordingView::takeFocus()
{
    note("takeFocus");
}

void RecordingView::looseFocus()
{
    note("looseFocus");
}

std::string pointText(const CPoint& p)
{
    return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
}

std::string colorText(const CColor& c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha);
}

// Fontconfig keeps its configuration and font patterns for the life of the
// process, in places LeakSanitizer cannot follow; they are not leaks of ours.
// Nor is what amsynth's effect allocates and never frees (the tools tests
// load it to make its presets' images).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:amsynth_vst.so\n";
}

// Pango loads fontconfig on a thread of its own and hands the result over
// with GLib's futex-based locks, which ThreadSanitizer does not see. Cairo
// keeps the clips and patterns its contexts let go of in pools every thread
// takes from, handed over with atomics of its own; a clip one thread's
// context made and another's reuses looks to ThreadSanitizer like a race.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n"
           "race:libcairo.so\n";
}
