// The search box: trimming, the search event, the placeholder and the help line.
#include "editor/PresetBrowserTextSearchBox.h"

#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"

#include <Poco/Delegate.h>

#include <cstring>

PresetBrowserTextSearchBox::PresetBrowserTextSearchBox(const VSTGUI::CRect& size, VSTGUI::CFrame*,
                                                       PresetBrowserEvents* events)
    : TextEditVectorBox(size), events(events)
{
    showSearched();
    editable = true;
    events->searchClearRequested += Poco::delegate(this, &PresetBrowserTextSearchBox::onSearchClearRequested);
}

PresetBrowserTextSearchBox::~PresetBrowserTextSearchBox()
{
    events->searchClearRequested -= Poco::delegate(this, &PresetBrowserTextSearchBox::onSearchClearRequested);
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

// The toolbar fires it on the GUI thread; a clear from anywhere else waits for it.
void PresetBrowserTextSearchBox::onSearchClearRequested(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this] {
            searched.clear();
            showSearched();
        },
        this, 1);
}
