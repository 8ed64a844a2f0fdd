// The clicks of the tag lists and the tag icons on the browse context: the
// edits of its query's required and excluded tags, and the tagging of the
// current and the marked presets.
//
// Threads: the GUI thread. The edits hold the context's lock, so that a task
// thread running the same query never sees half an edit; the caller runs the
// query again afterwards (KelDBContextBase::refresh from the first page).
#pragma once

#include <Poco/Types.h>

#include <vector>

class KelDBContextBase;
class PresetBrowserEvents;

struct TagFilter {
    // Exclusion toggle: a required tag is no longer required; then an
    // excluded tag is no longer excluded, any other becomes excluded.
    static void toggleExclusion(KelDBContextBase& context, Poco::UInt32 tag);
    // Inclusion toggle: an excluded tag is no longer excluded; then a
    // required tag is no longer required, any other becomes required. With
    // a single-select type (not 0) every required tag of that type goes
    // first, so that at most one of the type is required and a second click
    // on it clears the type.
    static void toggleInclusion(KelDBContextBase& context, Poco::UInt32 tag, Poco::UInt32 singleSelectType = 0);
    // The tag neither required nor excluded.
    static void release(KelDBContextBase& context, Poco::UInt32 tag);

    // The presets a Ctrl-click tags: the context's current preset first (when
    // there is one), then those selectedPresetsQuery collects (the marked
    // results), asked with sender; events may be null.
    static std::vector<Poco::UInt32> presetsToTag(KelDBContextBase& context, PresetBrowserEvents* events,
                                                  const void* sender);
    // Asks for tag on the presets (off them with remove), the context (may
    // be null) as sender, so that it updates its counts at once. Nothing for
    // no preset.
    static void tagPresets(KelDBContextBase* context, const std::vector<Poco::UInt32>& presetIds, Poco::UInt32 tag,
                           bool remove);
};
