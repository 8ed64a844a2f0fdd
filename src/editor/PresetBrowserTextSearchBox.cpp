// The search box: trimming, the search event, the placeholder and the help line.
#include "editor/PresetBrowserTextSearchBox.h"

#include "core/KelDBContext.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"

#include <Poco/Delegate.h>

#include <cstring>

PresetBrowserTextSearchBox::PresetBrowserTextSearchBox(const VSTGUI::CRect& size, VSTGUI::CFrame*,
                                                       PresetBrowserEvents* events, KelDBContext* context)
    : TextEditVectorBox(size), events(events), context(context)
{
    readSearched();
    editable = true;
    context->resultsChanged += Poco::delegate(this, &PresetBrowserTextSearchBox::onResultsChanged);
}

PresetBrowserTextSearchBox::~PresetBrowserTextSearchBox()
{
    context->resultsChanged -= Poco::delegate(this, &PresetBrowserTextSearchBox::onResultsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool PresetBrowserTextSearchBox::isTypeOf(VSTGUI::IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserTextSearchBox") == 0) ||
           TextEditVectorBox::isTypeOf(className);
}

// The placeholder is only drawn: the field opens with the text searched.
VSTGUI::CMouseEventResult PresetBrowserTextSearchBox::onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    if (editable)
        startEditing(this, searched);
    return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void PresetBrowserTextSearchBox::setupTextEdit(Vantor::MyTextEdit* edit)
{
    TextEditVectorBox::setupTextEdit(edit);
    edit->setMaxCharacters(PresetBrowserEvents::maxSearchCharacters);
}

// Every change searches, and Return once more: the flag is not looked at.
void PresetBrowserTextSearchBox::textEdited(const std::string& edited, bool)
{
    searched = Vantor::trimTyped(Vantor::gui::firstCharacters(edited, PresetBrowserEvents::maxSearchCharacters));
    events->searchTextChanged.notify(this, searched);
    showSearched();
}

void PresetBrowserTextSearchBox::showSearched()
{
    setText(searched.empty() ? placeholder : searched);
}

void PresetBrowserTextSearchBox::onHoverChanged()
{
    TextEditVectorBox::onHoverChanged();
    const char* const help = hovered ? "Click to filter results using full-text search." : nullptr;
    events->helpTextChanged.notify(this, help);
}

// Every change of the query's text (typed, restored, cleared) runs it again.
void PresetBrowserTextSearchBox::onResultsChanged(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { readSearched(); }, this, 1);
}

void PresetBrowserTextSearchBox::readSearched()
{
    {
        Poco::Mutex::ScopedLock guard(context->lock);
        searched = context->query->text;
    }
    showSearched();
}
