// The help line: a left-aligned text box that shows the help texts fired on
// its event, and fires its own help text while the pointer is over it.
//
// A text's first character sets its priority and is dropped: "*" 0, "+" or
// "|" 2; any other text, and a null text, has priority 1. A text is shown
// when its priority is at least that of the text shown; an empty or null
// text shows nothing and lets any text in next. Texts are ignored while the
// box is not attached, or while a modal view other than the box's parent
// holds the frame.
//
// Threads: the box belongs to the GUI thread. A text fired there is taken at
// once; one fired on any other thread is copied and taken at the GUI queue's
// next drain, with the box as the post's owner, so the texts of each thread
// arrive in the order they were fired and none arrives after the box is gone.
// Derived boxes hand their own events over the same way (runOnGuiThread).
#pragma once

#include "core/KelEventHub.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/GuiQueue.h"
#include "skin/TextVectorBox.h"

#include <memory>
#include <string>

namespace Vantor {

class HelpBoxProcessor {
public:
    virtual ~HelpBoxProcessor() = default;
    virtual void showHelpText(const char* text) = 0;
};

template <const char* N>
class GenericHelpBox : public TextVectorBox<N>, public HelpBoxProcessor {
public:
    using HelpTextEvent = KelEvent<const char* const>;

    GenericHelpBox(const VSTGUI::CRect& size, HelpTextEvent& event)
        : TextVectorBox<N>(size, VSTGUI::kLeftText), helpTextEvent(&event)
    {
        *helpTextEvent += Poco::delegate(this, &GenericHelpBox::onHelpText);
    }
    // A copy has the box, the priority and the event of the original, and
    // follows the event itself.
    GenericHelpBox(const GenericHelpBox& other)
        : TextVectorBox<N>(other), priority(other.priority), helpTextEvent(other.helpTextEvent)
    {
        *helpTextEvent += Poco::delegate(this, &GenericHelpBox::onHelpText);
    }
    // After the unsubscription no handler runs any more (POCO disables the
    // delegate under its own lock), so no post can follow the discard.
    ~GenericHelpBox() override
    {
        *helpTextEvent -= Poco::delegate(this, &GenericHelpBox::onHelpText);
        gui::GuiQueue::instance().discard(this);
    }
    GenericHelpBox& operator=(const GenericHelpBox&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::string("Vantor::GenericHelpBox<") + N + ">" == className) ||
               VectorBox<N>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return nullptr; }

    void showHelpText(const char* text) override { this->setText(text); }
    // The help line's own help text, fired while the pointer is over it.
    virtual const char* getHelpText() = 0;

    void onHoverChanged() override
    {
        this->invalid();
        helpTextEvent->notify(this, this->hovered ? getHelpText() : nullptr);
    }

    int32_t priority = 0;

protected:
    // Runs work at once on the GUI thread; from any other thread posts it to
    // the GUI queue with the box as owner (dropped when the box goes), under
    // key when key is not 0 (a later post with the same key replaces it).
    // work must own copies of what it needs.
    void runOnGuiThread(std::function<void()> work, std::uintptr_t key = 0)
    {
        gui::GuiQueue::instance().runOrPost(std::move(work), this, key);
    }

private:
    void onHelpText(const void*, const char* const& text)
    {
        if (gui::GuiQueue::onGuiThread()) {
            takeHelpText(text);
            return;
        }
        // The firer's text lives only as long as its call: post a copy.
        std::shared_ptr<const std::string> copy = text ? std::make_shared<const std::string>(text) : nullptr;
        runOnGuiThread([this, copy] { takeHelpText(copy ? copy->c_str() : nullptr); });
    }

    void takeHelpText(const char* text)
    {
        VSTGUI::CFrame* frame = this->getFrame();
        if (!this->isAttached() || !frame || (frame->getModalView() && frame->getModalView() != this->getParentView()))
            return;
        int32_t textPriority = 1;
        const char* shown = text;
        if (text && (text[0] == '*' || text[0] == '+' || text[0] == '|')) {
            textPriority = text[0] == '*' ? 0 : 2;
            ++shown;
        }
        if (textPriority < priority)
            return;
        priority = shown && *shown ? textPriority : 0;
        showHelpText(shown ? shown : "");
    }

    HelpTextEvent* helpTextEvent;
};

} // namespace Vantor
