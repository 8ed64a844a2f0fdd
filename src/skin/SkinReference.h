// Holds the reference a skin reader handed out while a record is being
// built: when a later key of the same record fails, the references read
// before it are given back; release() hands the reference to the record.
#pragma once

namespace Vantor {

template <class T>
class SkinReference {
public:
    explicit SkinReference(T* object) : object(object) {}
    ~SkinReference()
    {
        if (object)
            object->forget();
    }
    SkinReference(const SkinReference&) = delete;
    SkinReference& operator=(const SkinReference&) = delete;
    T* release()
    {
        T* held = object;
        object = nullptr;
        return held;
    }

private:
    T* object;
};

// Gives back a reference a record holds (null: nothing).
template <class T>
void forgetReference(T*& object)
{
    if (object)
        object->forget();
    object = nullptr;
}

} // namespace Vantor
