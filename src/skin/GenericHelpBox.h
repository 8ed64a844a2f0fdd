// The help line: a left-aligned text box that shows the help texts fired on
// its event, and fires its own help text while the pointer is over it.
//
// A text's first character sets its priority and is dropped: "*" 0, "+" or
// "|" 2; any other text, and a null text, has priority 1. A text is shown
// when its priority is at least that of the text shown; an empty or null
// text shows nothing and lets any text in next. Texts are ignored while the
// box is not attached, or while a modal view other than the box's parent
// holds the frame. GUI thread (the event's firer calls the handler at once).
#pragma once

#include "core/KelEventHub.h"
#include "platform/gui/CFrame.h"
#include "skin/TextVectorBox.h"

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
    ~GenericHelpBox() override { *helpTextEvent -= Poco::delegate(this, &GenericHelpBox::onHelpText); }
    GenericHelpBox& operator=(const GenericHelpBox&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::string("Vantor::GenericHelpBox<") + N + ">" == className) ||
               TextVectorBox<N>::isTypeOf(className);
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

private:
    void onHelpText(const void*, const char* const& text)
    {
        VSTGUI::CFrame* frame = this->getFrame();
        if (!frame || (frame->getModalView() && frame->getModalView() != this->getParentView()))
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
