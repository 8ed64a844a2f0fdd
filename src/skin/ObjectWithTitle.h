// Widgets with a title label beside them (the options window):
// - ChildObjectCreator<T, TitleClass>: any skinned widget T that makes a
//   companion view (createChild) each time it is attached to its parent and
//   takes it out of its container again when it is removed;
// - ObjectWithTitle<T, TitleClass>: its companion is a TitleClass label
//   whose text is T's skin class ".title" (no title when absent or empty)
//   and whose rectangle is ".title.position" and ".title.size", relative to
//   the widget's top-left corner. A widget that is no container gets its
//   title beside it in its parent; a panel holds its title itself.
//
// A widget has at most one title: attaching an attached widget makes no
// second one, and each new attachment reads the title keys again.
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
    ~ChildObjectCreator() override { releaseTitle(); }
    bool attached(VSTGUI::CView* parent) override
    {
        bool result = T::attached(parent);
        if (!result || (title && title->getParentView()))
            return result;
        releaseTitle();
        title = createChild(parent);
        return result;
    }
    // The companion leaves its container. The reference on it is kept until
    // the next attachment: the container taking this widget down may still
    // hold the companion in the list of children it is walking.
    bool removed(VSTGUI::CView* parent) override
    {
        if (title) {
            if (auto* container = dynamic_cast<VSTGUI::CViewContainer*>(title->getParentView()))
                container->removeView(title, true);
        }
        return T::removed(parent);
    }

    // The new companion view (the caller holds one reference), or null.
    virtual VSTGUI::CView* createChild(VSTGUI::CView* parent) = 0;

    VSTGUI::CView* title = nullptr;

private:
    void releaseTitle()
    {
        if (title)
            title->forget();
        title = nullptr;
    }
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
