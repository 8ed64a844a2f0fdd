// Widgets with a title label beside them (the options window):
// - ChildObjectCreator<T, TitleClass>: any skinned widget T that makes a
//   companion view (createChild) when it is attached to its parent and
//   holds a reference on it until it is destroyed;
// - ObjectWithTitle<T, TitleClass>: its companion is a TitleClass label
//   whose text is T's skin class ".title" (no title when absent or empty)
//   and whose rectangle is ".title.position" and ".title.size", relative to
//   the widget's top-left corner. A widget that is no container gets its
//   title beside it in its parent; a panel holds its title itself.
//
// A widget has at most one title: removing the widget leaves its title in
// the container it was added to, and attaching it again (or attaching an
// attached widget) makes no second one there.
#pragma once

#include "skin/NamedObject.h"

#include "platform/gui/CViewContainer.h"

#include <cstring>

namespace Vantor {

template <class T, class TitleClass>
class ChildObjectCreator : public T {
public:
    using T::T;
    // A copy makes its own companion when it is attached.
    ChildObjectCreator(const ChildObjectCreator& other) : T(other) {}

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "ChildObjectCreator") == 0) || T::isTypeOf(className);
    }
    ~ChildObjectCreator() override
    {
        if (title)
            title->forget();
    }
    // A companion made at an earlier attachment that still lies in its
    // container is kept; one its container has dropped is replaced.
    bool attached(VSTGUI::CView* parent) override
    {
        bool result = T::attached(parent);
        if (!result || (title && title->getParentView()))
            return result;
        if (title)
            title->forget();
        title = createChild(parent);
        return result;
    }

    // The new companion view (the caller holds one reference), or null.
    virtual VSTGUI::CView* createChild(VSTGUI::CView* parent) = 0;

    VSTGUI::CView* title = nullptr;
};

template <class T, class TitleClass>
class ObjectWithTitle : public ChildObjectCreator<T, TitleClass> {
public:
    using ChildObjectCreator<T, TitleClass>::ChildObjectCreator;
    ObjectWithTitle(const ObjectWithTitle& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "_myClass") == 0) ||
               ChildObjectCreator<T, TitleClass>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new ObjectWithTitle(*this); }

    VSTGUI::CView* createChild(VSTGUI::CView* parent) override
    {
        std::string text = SkinReader::readStringOr(this->getName(), "title");
        if (text.empty())
            return nullptr;
        VSTGUI::CRect rect = SkinReader::readRect(this->getName(), "title");
        VSTGUI::CViewContainer* target;
        if (this->isTypeOf("CViewContainer")) {
            target = dynamic_cast<VSTGUI::CViewContainer*>(this);
        } else {
            rect.offset(this->getViewSize().left, this->getViewSize().top);
            target = dynamic_cast<VSTGUI::CViewContainer*>(parent);
        }
        if (!target)
            return nullptr;
        auto* label = new TitleClass(rect);
        if (!target->addView(label)) {
            label->forget();
            return nullptr;
        }
        label->remember();
        label->setText(text);
        return label;
    }
};

} // namespace Vantor
