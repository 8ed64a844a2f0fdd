// The new-tag buttons' text field.
#include "skin/NewUserTagButtonLook.h"

#include "toolkit/EditableText.h"

#include "platform/gui/CFontDesc.h"
#include "platform/gui/CTextEdit.h"
#include "skin/NamedObject.h"
#include "skin/SkinReference.h"
#include "toolkit/EditableText.h"

using namespace VSTGUI;

namespace Vantor {

namespace {
using ButtonSkin = NamedObject<NewUserTagButtonClassName>;
}

// Places and styles the text field from one shared Properties record, and trims what the user
// typed. editRect and setupTextEdit both go through Properties::get(), so either may be the call
// that builds the record and meets an absent required key.
const char* const NewUserTagButtonLook::kInitialText = "<new tag>";

// The font is the last member to be initialised, so a colour read that throws leaves no font
// reference behind.
NewUserTagButtonLook::Properties::Properties()
    : textEntryBox(ButtonSkin::readRect("textEntryBox")),
      backgroundColor(ButtonSkin::readColor<VARIANT_NONE>("textEntryBox.backgroundColor")),
      foregroundColor(ButtonSkin::readColor<VARIANT_NONE>("textEntryBox.foregroundColor")),
      font(ButtonSkin::readFont<VARIANT_NONE>("textEntryBox.font"))
{
}

NewUserTagButtonLook::Properties::~Properties()
{
    forgetReference(font);
}

CRect NewUserTagButtonLook::editRect(const CRect& button)
{
    // Works on a copy because offset changes the rectangle in place. A box (2, 3, 50, 15) on a
    // button at (100, 200) becomes (102, 203, 150, 215).
    CRect r(Properties::get()->textEntryBox);
    return r.offset(button.left, button.top);
}

void NewUserTagButtonLook::setupTextEdit(CTextEdit* edit)
{
    const Properties* p = Properties::get();
    edit->setBackColor(p->backgroundColor);
    edit->setFontColor(p->foregroundColor);
    edit->setFont(p->font);
}

std::string NewUserTagButtonLook::tagName(const std::string& edited)
{
    return trimTyped(edited);
}

} // namespace Vantor
