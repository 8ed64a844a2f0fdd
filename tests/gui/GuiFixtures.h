// Fixtures of the toolkit tests: an open off-screen frame on a fake clock,
// views that record what happens to them, and PNG output in the build tree.
#pragma once

#include "platform/gui/CFrame.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/GuiClock.h"
#include "support/ShotPath.h"   // where rendering tests leave the PNG of what they drew

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>


// The lines logged on the "Kel" logger (information and above) while it
// exists; the logger's own channel and level are put back at its end.
class KelLogLines {
public:
    KelLogLines() : logger(Poco::Logger::get("Kel")), channel(new Collecting), previous(logger.getChannel(), true)
    {
        previousLevel = logger.getLevel();
        logger.setChannel(channel);
        logger.setLevel(Poco::Message::PRIO_INFORMATION);
    }
    ~KelLogLines()
    {
        logger.setChannel(previous);
        logger.setLevel(previousLevel);
    }
    const std::vector<std::string>& lines() const { return channel->lines; }

private:
    class Collecting : public Poco::Channel {
    public:
        void log(const Poco::Message& message) override { lines.push_back(message.getText()); }
        std::vector<std::string> lines;
    };
    Poco::Logger& logger;
    Poco::AutoPtr<Collecting> channel;
    Poco::AutoPtr<Poco::Channel> previous;
    int previousLevel = 0;
};

// Writes a PNG of width x height filled by fill; returns its path.
std::string writePng(const std::string& name, int width, int height,
                     const std::function<void(VSTGUI::CDrawContext&)>& fill);

// What run wrote to standard error (caught through a file in the build tree).
std::string stderrOf(const std::function<void()>& run);

// Whether two images hold the same pixels.
bool samePixels(const VSTGUI::COffscreenContext& a, const VSTGUI::COffscreenContext& b);

// A frame of width x height, opened off-screen, with a fake clock installed.
class OffscreenFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Draws what is dirty and saves the frame's image under name.
    void render(const std::string& name);
    VSTGUI::CColor pixel(int x, int y) const { return frame->getBackBuffer()->getPixel(x, y); }

    int width = 200;
    int height = 120;
    VSTGUI::CFrame* frame = nullptr;
    std::shared_ptr<Vantor::gui::FakeGuiClock> clock;
    std::shared_ptr<Vantor::gui::GuiClock> previousClock;
};

// A view that records its events ("down 20,30", "enter", …) and draws a fill.
class RecordingView : public VSTGUI::CView {
public:
    RecordingView(const VSTGUI::CRect& size, std::vector<std::string>* log, std::string name,
                  VSTGUI::CColor color = VSTGUI::CColor(0, 0, 255));
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    bool onWheel(const VSTGUI::CPoint& where, const float& distance, const VSTGUI::CButtonState& buttons) override;
    int32_t onKeyDown(VSTGUI::VstKeyCode& key) override;
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    void onDragEnter(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    void onDragLeave(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    void onDragMove(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    void takeFocus() override;
    void looseFocus() override;

    VSTGUI::CMouseEventResult downResult = VSTGUI::kMouseEventHandled;
    bool throwOnDraw = false;
    bool throwOnDown = false;
    int draws = 0;

private:
    void note(const std::string& what);
    std::vector<std::string>* log;
    std::string name;
    VSTGUI::CColor color;
};

// A text field in DejaVu Sans 12 that records its text after every change.
class ReportingEdit : public VSTGUI::CTextEdit {
public:
    ReportingEdit(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, const char* text);
    void platformTextDidChange() override { changes.push_back(getText()); }
    std::vector<std::string> changes;
};

std::string pointText(const VSTGUI::CPoint& p);
std::string colorText(const VSTGUI::CColor& c);

namespace VSTGUI {
inline std::ostream& operator<<(std::ostream& out, const CColor& c) { return out << "rgba(" << colorText(c) << ")"; }
inline std::ostream& operator<<(std::ostream& out, const CRect& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline std::ostream& operator<<(std::ostream& out, const CPoint& p) { return out << "(" << p.x << ", " << p.y << ")"; }
} // namespace VSTGUI
