// Process-wide objects created lazily by their getters, and the registry that
// deletes them in the order their construction finished.
//
// A class T becomes a singleton by deriving from KelSingleton<T>; T::instance()
// builds it on first use and appends an Executionner<T> to the registry.
// cleanupSingletons() deletes the registered objects in registration order.
// First creation is serialised by one process-wide recursive lock, so two
// threads racing a getter build one object; a constructor may create other
// singletons (they finish, and so register, first).
#pragma once

#include <mutex>
#include <vector>

class IExecutionner {
public:
    virtual ~IExecutionner() = default;
    virtual void* getInstance() = 0;
};

class ExecutionnerRegistry {
public:
    static void add(IExecutionner* cleaner);
    // Deletes every cleaner in registration order, then empties the list.
    static void cleanup();
    static std::size_t size();
    // The lock that serialises the first creation of every singleton.
    static std::recursive_mutex& creationLock();
};

// Deletes every registered singleton in registration order.
void cleanupSingletons();

template <class T>
class KelSingleton;

template <class T>
class Executionner : public IExecutionner {
public:
    ~Executionner() override { KelSingleton<T>::destroyInstance(); }
    void* getInstance() override { return KelSingleton<T>::instance(); }
};

template <class T>
class KelSingleton {
public:
    // The process-wide object, created when absent. A throwing constructor
    // leaves nothing behind and the exception reaches the caller.
    static T* instance() { return *instanceSlot(false); }

    // The address of the process-wide pointer; with existingOnly the object is
    // never created, so the pointer may be null.
    static T** instanceSlot(bool existingOnly)
    {
        if (__atomic_load_n(&pointer, __ATOMIC_ACQUIRE) || existingOnly)
            return &pointer;
        std::lock_guard<std::recursive_mutex> guard(ExecutionnerRegistry::creationLock());
        if (!pointer) {
            T* created = new T();
            __atomic_store_n(&pointer, created, __ATOMIC_RELEASE);
            ExecutionnerRegistry::add(new Executionner<T>());
        }
        return &pointer;
    }

    // The object when it exists, else null; never creates.
    static T* existing() { return __atomic_load_n(&pointer, __ATOMIC_ACQUIRE); }

private:
    friend class Executionner<T>;
    static void destroyInstance()
    {
        T* object = __atomic_exchange_n(&pointer, static_cast<T*>(nullptr), __ATOMIC_ACQ_REL);
        delete object;
    }

    static inline T* pointer = nullptr;
};
