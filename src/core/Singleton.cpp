// The cleanup registry of the process-wide objects.
#include "core/Singleton.h"

namespace {

// Built when the library loads and emptied (without deleting the entries) when
// it unloads: what cleanupSingletons did not delete is left to the process end.
struct Registry {
    std::vector<IExecutionner*> entries;
    std::mutex lock;                  // guards entries only
    std::recursive_mutex creation;    // serialises first constructions
};

Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

} // namespace

void ExecutionnerRegistry::add(IExecutionner* cleaner)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().entries.push_back(cleaner);
}

void ExecutionnerRegistry::cleanup()
{
    // The objects are deleted outside the list's lock: a destructor may join
    // threads that still log or look up another singleton. A destructor must
    // not call the getter of an object already deleted; were one to create a
    // singleton anyway, it is appended and deleted later in this same walk.
    for (std::size_t i = 0;; ++i) {
        IExecutionner* cleaner = nullptr;
        {
            std::lock_guard<std::mutex> guard(registry().lock);
            if (i >= registry().entries.size()) {
                registry().entries.clear();
                return;
            }
            cleaner = registry().entries[i];
            registry().entries[i] = nullptr;
        }
        delete cleaner;
    }
}

std::size_t ExecutionnerRegistry::size()
{
    std::lock_guard<std::mutex> guard(registry().lock);
    return registry().entries.size();
}

std::recursive_mutex& ExecutionnerRegistry::creationLock()
{
    return registry().creation;
}

void cleanupSingletons()
{
    ExecutionnerRegistry::cleanup();
}
