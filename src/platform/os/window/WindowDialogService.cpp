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
#include <cstdlib>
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

DialogAnswer WindowDialogService::show(const std::string& text, const std::string& title, DialogButtons buttons,
                                       DialogIcon icon)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return ConsoleDialogService().show(text, title, buttons, icon);
    // Taken now: the editor may close before the box shows.
    const unsigned long owner = boxOwner();
    WindowThread& thread = WindowThread::instance();
    if (buttons == DialogButtons::Ok) {
        // A box that only informs holds nobody: the window thread shows it
        // and the caller goes on.
        thread.post([text, title, icon, owner] { showInforming(text, title, icon, owner); });
        return DialogAnswer::Ok;
    }
    // A question lives on the window thread too, which runs with or without
    // the host's idle calls; the caller waits for the answer.
    DialogAnswer answer = safeAnswer(buttons);
    // A question is answered, or taken down with its owner.
    const std::shared_ptr<const std::atomic<bool>> takenDown = questionTakenDown();
    thread.call([&] { answer = showOnWindowThread(text, title, buttons, icon, owner, takenDown.get()); });
    return answer;
}

DialogFrame* WindowDialogService::openBox(const std::string& text, const std::string& title, DialogButtons buttons,
                                          DialogIcon icon, unsigned long owner)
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

void WindowDialogService::showInforming(const std::string& text, const std::string& title, DialogIcon icon,
                                        unsigned long owner)
{
    WindowThread& thread = WindowThread::instance();
    // A menu's popup holds the pointer and the keyboard: the box comes once it is gone.
    if (Vantor::gui::popupShown()) {
        thread.post([text, title, icon, owner] { showInforming(text, title, icon, owner); }, nullptr, kPollMs);
        return;
    }
    DialogFrame* dialog = openBox(text, title, DialogButtons::Ok, icon, owner);
    if (!dialog) {
        ConsoleDialogService().show(text, title, DialogButtons::Ok, icon);
        return;
    }
    // The box lives in a timer of the window thread until it is answered.
    // Should the thread end first (the library going), the box goes with the
    // timer's last copy.
    struct Shown {
        DialogFrame* dialog;
        WindowThread::TimerId timer = 0;
        explicit Shown(DialogFrame* dialog) : dialog(dialog) {}
        ~Shown()
        {
            if (dialog)
                dialog->close();
        }
    };
    auto shown = std::make_shared<Shown>(dialog);
    shown->timer = thread.startTimer(kPollMs, [shown] {
        if (!shown->dialog)
            return;
        shown->dialog->idleWindow();
        if (shown->dialog->isOpen() && !shown->dialog->answered())
            return;
        shown->dialog->close();
        shown->dialog = nullptr;
        WindowThread::instance().stopTimer(shown->timer);
    });
}

DialogAnswer WindowDialogService::showOnWindowThread(const std::string& text, const std::string& title,
                                                     DialogButtons buttons, DialogIcon icon, unsigned long owner,
                                                     const std::atomic<bool>* takenDown)
{
    // The thread's other windows and timers go on while the box waits (and
    // while a menu's popup keeps it from showing); a thread asked to end (the
    // library going) or a question taken down (its owner going) gives the
    // safe answer.
    WindowThread& thread = WindowThread::instance();
    const auto waitATurn = [&thread] {
        thread.runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    };
    const auto ending = [&thread, takenDown] { return thread.stopRequested() || (takenDown && takenDown->load()); };
    while (Vantor::gui::popupShown() && !ending())
        waitATurn();
    if (ending())
        return safeAnswer(buttons);
    DialogFrame* dialog = openBox(text, title, buttons, icon, owner);
    if (!dialog)
        return ConsoleDialogService().show(text, title, buttons, icon);
    DialogAnswer answer = safeAnswer(buttons);
    while (dialog->isOpen() && !dialog->answered() && !ending()) {
        dialog->idleWindow();
        waitATurn();
    }
    if (dialog->answered())
        answer = dialog->answer();
    dialog->close();
    return answer;
}

void installWindowDialogs()
{
    installDialogService(std::make_shared<WindowDialogService>());
}

} // namespace os
} // namespace Vantor
