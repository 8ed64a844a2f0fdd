// The root of every toolkit object: a reference count, a notification entry
// for messages between objects, and the class-name test.
//
// A new object holds one reference, owned by whoever created it. remember()
// adds one, forget() drops one and deletes the object at zero. Counts are
// atomic, so a reference may be dropped on another thread than the GUI thread.
#pragma once

#include "GuiTypes.h"

#include <atomic>

namespace VSTGUI {

class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) : references(1) {}
    CBaseObject& operator=(const CBaseObject&) { return *this; }
    virtual ~CBaseObject() = default;

    void remember() { references.fetch_add(1, std::memory_order_relaxed); }
    void forget();
    int32_t getNbReference() const { return references.load(std::memory_order_relaxed); }

    // A message from sender (message texts are in GuiTypes.h). Answers
    // kMessageNotified when the object acted on it.
    virtual CMessageResult notify(CBaseObject* sender, IdStringPtr message) { return kMessageUnknown; }

    // Whether the object is of the named class or one of its bases.
    virtual bool isTypeOf(IdStringPtr className) const;
    // A new copy of the object (one reference), or null when it cannot be copied.
    virtual CBaseObject* newCopy() const { return nullptr; }

private:
    std::atomic<int32_t> references{1};
};

// Makes held refer to object, holding a reference to it in place of the one
// held before: object is remembered first, so handing the object already
// held is safe.
template <class T>
void exchangeReference(T*& held, T* object)
{
    if (object)
        object->remember();
    if (held)
        held->forget();
    held = object;
}

// Holds one reference for a scope: a view whose handler may remove (and so
// destroy) it stays alive until the dispatch that called it is done.
class SharedPointerScope {
public:
    explicit SharedPointerScope(CBaseObject* object) : object(object)
    {
        if (object)
            object->remember();
    }
    ~SharedPointerScope()
    {
        if (object)
            object->forget();
    }
    SharedPointerScope(const SharedPointerScope&) = delete;
    SharedPointerScope& operator=(const SharedPointerScope&) = delete;

private:
    CBaseObject* object;
};

} // namespace VSTGUI
