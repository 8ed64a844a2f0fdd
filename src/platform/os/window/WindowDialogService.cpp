// Message boxes drawn with the widget toolkit in X11 windows.
#include "platform/os/window/WindowDialogService.h"

#include "platform/os/window/WindowThread.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CGraphicsPath.h"
#include "platform/gui/PlatformFont.h"
#include "platform/gui/PlatformFrame.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace Vantor {
namespace os {

using namespace VSTGUI;

namespace {

// How often a box's window is looked after, and a held box looks again.
constexpr unsigned kPollMs = 5;
constexpr CCoord kWidth = 420;
constexpr CCoord kMargin = 16;
constexpr CCoord kIconSize = 40;
constexpr CCoord kLineHeight = 18;
constexpr CCoord kButtonWidth = 90;
constexpr CCoord kButtonHeight = 28;
const CColor kDialogBack(236, 236, 236);

// A new font for one dialog's text. Each dialog has fonts of its own, since
// boxes may be shown from any thread.
CFontDesc* newDialogFont()
{
    return new CFontDesc("DejaVu Sans", 13);
}

// Holds one reference on a font for the life of a view.
class FontHolder {
public:
    explicit FontHolder(CFontDesc* font) : font(font) {}
    ~FontHolder() { font->forget(); }
    FontHolder(const FontHolder&) = delete;
    FontHolder& operator=(const FontHolder&) = delete;
    CFontDesc* get() const { return font; }

private:
    CFontDesc* font;
};

// The text broken into lines that fit width: at newlines and between words.
std::vector<std::string> wrap(const std::string& text, CCoord width)
{
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    FontHolder holder(newDialogFont());
    Vantor::gui::PlatformFont* font = holder.get()->getPlatformFont();
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word;
        std::string line;
        while (words >> word) {
            std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && font->getStringWidth(longer.c_str()) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        lines.push_back(line);
    }
    if (lines.empty())
        lines.push_back(std::string());
    return lines;
}

CCoord dialogHeight(const std::string& text)
{
    CCoord textHeight = wrap(text, kWidth - 3 * kMargin - kIconSize).size() * kLineHeight;
    return kMargin + std::max(kIconSize, textHeight) + kMargin + kButtonHeight + kMargin;
}

class DialogIconView : public CView {
public:
    DialogIconView(const CRect& size, DialogIcon icon) : CView(size), icon(icon) {}
    void draw(CDrawContext* context) override
    {
        const CRect& r = getViewSize();
        context->setDrawMode(kAntiAliasing);
        CGraphicsPath* path = context->createGraphicsPath();
        const char* mark = "!";
        if (icon == DialogIcon::Warning) {
            path->beginSubpath(CPoint((r.left + r.right) / 2, r.top + 2));
            path->addLine(CPoint(r.right - 1, r.bottom - 2));
            path->addLine(CPoint(r.left + 1, r.bottom - 2));
            path->closeSubpath();
            context->setFillColor(CColor(240, 190, 0));
        } else {
            path->addRoundRect(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), r.getWidth() / 2);
            context->setFillColor(icon == DialogIcon::Error ? CColor(200, 40, 40) : CColor(40, 100, 200));
            mark = icon == DialogIcon::Question ? "?" : icon == DialogIcon::Error ? "x" : "i";
        }
        context->drawGraphicsPath(path);
        path->forget();
        context->setDrawMode(kAliasing);
        context->setFont(markFont.get());
        context->setFontColor(icon == DialogIcon::Warning ? kBlackCColor : kWhiteCColor);
        CRect text(r);
        if (icon == DialogIcon::Warning)
            text.top += 6;
        context->drawString(mark, text, kCenterText, true);
        setDirty(false);
    }

private:
    DialogIcon icon;
    FontHolder markFont{new CFontDesc("DejaVu Sans", 24, kBoldFace)};
};

class DialogTextView : public CView {
public:
    DialogTextView(const CRect& size, std::vector<std::string> lines) : CView(size), lines(std::move(lines)) {}
    void draw(CDrawContext* context) override
    {
        context->setFont(font.get());
        context->setFontColor(kBlackCColor);
        CRect line(getViewSize());
        line.setHeight(kLineHeight);
        for (const std::string& text : lines) {
            context->drawString(text.c_str(), line, kLeftText, true);
            line.offset(0, kLineHeight);
        }
        setDirty(false);
    }

private:
    std::vector<std::string> lines;
    FontHolder font{newDialogFont()};
};

class DialogButtonView : public CView {
public:
    DialogButtonView(const CRect& size, const char* label, DialogFrame& dialog, DialogAnswer answer)
        : CView(size), label(label), dialog(dialog), value(answer)
    {
    }
    void draw(CDrawContext* context) override
    {
        context->setFillColor(CColor(250, 250, 250));
        context->setFrameColor(CColor(110, 110, 110));
        context->setLineWidth(1);
        context->drawRect(getViewSize(), kDrawFilledAndStroked);
        context->setFont(font.get());
        context->setFontColor(kBlackCColor);
        context->drawString(label, getViewSize(), kCenterText, true);
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint&, const CButtonState& buttons) override
    {
        if (!buttons.isLeftButton())
            return kMouseEventNotHandled;
        dialog.choose(value);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

private:
    const char* label;
    DialogFrame& dialog;
    DialogAnswer value;
    FontHolder font{newDialogFont()};
};

int slot(DialogAnswer answer)
{
    return static_cast<int>(answer);
}

DialogAnswer safeAnswer(DialogButtons buttons)
{
    return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
}

} // namespace

DialogFrame::DialogFrame(const std::string& text, DialogButtons buttons, DialogIcon icon)
    : CFrame(CRect(0, 0, kWidth, dialogHeight(text))), buttons(buttons)
{
    setBackgroundColor(kDialogBack);
    addView(new DialogIconView(CRect(kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize), icon));
    CCoord textLeft = 2 * kMargin + kIconSize;
    std::vector<std::string> lines = wrap(text, kWidth - kMargin - textLeft);
    addView(new DialogTextView(CRect(textLeft, kMargin, kWidth - kMargin, kMargin + lines.size() * kLineHeight),
                               lines));
    CCoord top = getHeight() - kMargin - kButtonHeight;
    CRect button(kWidth - kMargin - kButtonWidth, top, kWidth - kMargin, top + kButtonHeight);
    if (buttons == DialogButtons::YesNo) {
        rects[slot(DialogAnswer::No)] = button;
        addView(new DialogButtonView(button, "No", *this, DialogAnswer::No));
        button.offset(-(kButtonWidth + kMargin / 2), 0);
        rects[slot(DialogAnswer::Yes)] = button;
        addView(new DialogButtonView(button, "Yes", *this, DialogAnswer::Yes));
    } else {
        rects[slot(DialogAnswer::Ok)] = button;
        addView(new DialogButtonView(button, "OK", *this, DialogAnswer::Ok));
    }
}

CRect DialogFrame::buttonRect(DialogAnswer answer) const
{
    return rects[slot(answer)];
}

void DialogFrame::choose(DialogAnswer value)
{
    if (!hasAnswer) {
        hasAnswer = true;
        chosen = value;
    }
}

int32_t DialogFrame::onKeyDown(VstKeyCode& key)
{
    if (key.virt == VKEY_RETURN || key.virt == VKEY_ENTER) {
        choose(buttons == DialogButtons::YesNo ? DialogAnswer::Yes : DialogAnswer::Ok);
        return 1;
    }
    if (key.virt == VKEY_ESCAPE) {
        choose(safeAnswer(buttons));
        return 1;
    }
    return CFrame::onKeyDown(key);
}

void DialogFrame::onPlatformCloseRequest()
{
    choose(safeAnswer(buttons));
}

namespace {

// A question's answer, given once as its box goes: the one chosen, or the
// safe one. Any thread.
class Reply {
public:
    explicit Reply(DialogAnswer safe) : chosen(safe) {}
    void give(DialogAnswer answer)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (given)
            return;
        given = true;
        chosen = answer;
        changed.notify_all();
    }
    bool isGiven() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return given;
    }
    DialogAnswer wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return given; });
        return chosen;
    }
    DialogAnswer answer() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return chosen;
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    bool given = false;
    DialogAnswer chosen;
};

DialogFrame* openBox(const std::string& text, const std::string& title, DialogButtons buttons, DialogIcon icon,
                     unsigned long owner)
{
    auto* dialog = new DialogFrame(text, buttons, icon);
    Vantor::gui::X11WindowOptions options;
    options.title = title;
    options.centered = true;
    options.owner = owner;
    options.takesKeyboard = true;
    if (dialog->openWindow(options))
        return dialog;
    dialog->close();
    return nullptr;
}

} // namespace

// One box, from the moment it is asked for until it goes. It lives in the
// window thread's closure and timer that show it, and its last copy closes
// its window and gives the safe answer when none was given (the question
// taken down, the thread ended first: then on the thread that stops it).
struct WindowDialogService::Box {
    Box(const std::string& text, const std::string& title, DialogButtons buttons, DialogIcon icon,
        unsigned long owner)
        : text(text), title(title), buttons(buttons), icon(icon), owner(owner)
    {
    }
    ~Box()
    {
        if (dialog)
            dialog->close();
        if (reply)
            reply->give(safeAnswer(buttons));
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    bool takenDownNow() const { return takenDown && takenDown->load(); }
    // One turn of the open box: it goes above a host window named anew,
    // handles its window's events and goes once answered or taken down.
    void tick()
    {
        if (!dialog)
            return;
        const unsigned long named = boxOwner();
        if (named && named != owner) {
            owner = named;
            dialog->raiseOver(named);
        }
        dialog->idleWindow();
        if (dialog->isOpen() && !dialog->answered() && !takenDownNow())
            return;
        const DialogAnswer answer = dialog->answered() ? dialog->answer() : safeAnswer(buttons);
        dialog->close();
        dialog = nullptr;
        // Once the window is gone: the asker goes on without a box left over.
        if (reply)
            reply->give(answer);
        WindowThread::instance().stopTimer(timer);
    }

    const std::string text;
    const std::string title;
    const DialogButtons buttons;
    const DialogIcon icon;
    // The host window the box is over (0: none).
    unsigned long owner;
    // A question's: whether it was taken down (null: never) and its answer.
    std::shared_ptr<const std::atomic<bool>> takenDown;
    std::shared_ptr<Reply> reply;
    // Window thread only.
    DialogFrame* dialog = nullptr;
    WindowThread::TimerId timer = 0;
};

DialogAnswer WindowDialogService::show(const std::string& text, const std::string& title, DialogButtons buttons,
                                       DialogIcon icon)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return ConsoleDialogService().show(text, title, buttons, icon);
    // Taken now: the editor may close before the box shows.
    auto box = std::make_shared<Box>(text, title, buttons, icon, boxOwner());
    WindowThread& thread = WindowThread::instance();
    if (buttons == DialogButtons::Ok) {
        // A box that only informs holds nobody: the window thread shows it
        // and the caller goes on.
        thread.post([box] { showBox(box); });
        return DialogAnswer::Ok;
    }
    // A question is answered, or taken down with its owner.
    const std::shared_ptr<const std::atomic<bool>> takenDown = questionTakenDown();
    const auto reply = std::make_shared<Reply>(safeAnswer(buttons));
    box->takenDown = takenDown;
    box->reply = reply;
    const bool onWindowThread = thread.isCurrent();
    thread.post([box] { showBox(box); });
    // The window thread's copies give the answer as the box goes: at its
    // next turn once the question is taken down, since no box waits for
    // another on that thread; or when the thread ends.
    box.reset();
    if (!onWindowThread)
        return reply->wait();
    // Asked on the window thread itself: its other work goes on here
    // meanwhile, the box's own turns too, until the thread is asked to end.
    while (!reply->isGiven() && !thread.stopRequested()) {
        thread.runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return reply->answer();
}

void WindowDialogService::showBox(const std::shared_ptr<Box>& box)
{
    if (box->takenDownNow())
        return;
    WindowThread& thread = WindowThread::instance();
    // A menu's popup holds the pointer and the keyboard: the box comes once it is gone.
    if (Vantor::gui::popupShown()) {
        thread.post([box] { showBox(box); }, nullptr, kPollMs);
        return;
    }
    box->dialog = openBox(box->text, box->title, box->buttons, box->icon, box->owner);
    if (!box->dialog) {
        const DialogAnswer answer = ConsoleDialogService().show(box->text, box->title, box->buttons, box->icon);
        if (box->reply)
            box->reply->give(answer);
        return;
    }
    // The timer's copy keeps the box until it goes.
    box->timer = thread.startTimer(kPollMs, [box] { box->tick(); });
}

void installWindowDialogs()
{
    installDialogService(std::make_shared<WindowDialogService>());
}

} // namespace os
} // namespace Vantor
