// The event recorder (see EventRecorder.h). Payloads are printed as:
//   numbers in the "C" form ("0.5"), bool "true"/"false", Poco::UInt64 (the
//   events that carry no information) as nothing, texts as they are, a null
//   text "(null)", message lines joined with "|", a preset "id name", a
//   synth by its id, an asset "synth/asset name downloaded/chunks", tuples,
//   lists and vectors joined with ",", result rows by their ids, an out
//   pointer by what it points at, any other pointer "ptr" or "(null)".
#include "support/EventRecorder.h"

#include "core/KelDBContextBase.h"
#include "core/KelEventHub.h"
#include "plugin/PresetBrowserEvents.h"

#include <Poco/Delegate.h>
#include <Poco/PriorityDelegate.h>

#include <limits>
#include <list>
#include <locale>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

// Declared ahead of the overloads because printSequence() and the tuple overload call print() for
// elements of built-in types, and for those only names declared before the calling template are
// found. For the same reason a new overload for an element type belongs above the templates that
// may meet it.
template <class T>
void print(std::ostream& out, const T& value);

void print(std::ostream& out, const std::string& text)
{
    out << text;
}

void print(std::ostream& out, const char* text)
{
    out << (text ? text : "(null)");
}

// Without this overload a char* would match the general template more closely than const char*,
// and its pointer branch would print the first character only.
void print(std::ostream& out, char* text)
{
    print(out, static_cast<const char*>(text));
}

// The array must end with a null pointer, which is what stops the loop: {"a", "b", nullptr} prints
// "a|b", and an array holding only the null pointer prints nothing.
void print(std::ostream& out, const char** lines)
{
    if (!lines) {
        out << "(null)";
        return;
    }
    for (const char** line = lines; *line; ++line)
        out << (line == lines ? "" : "|") << *line;
}

// Matches UInt64 exactly; other integer types go to the general template and are printed. The
// payload stays empty, which lines() shows as the bare event name.
void print(std::ostream&, const Poco::UInt64&) {}

// Without this the stream would write 1 or 0. Integers do not end up here, as the template fits
// them without a conversion.
void print(std::ostream& out, const bool& flag)
{
    out << (flag ? "true" : "false");
}

void print(std::ostream& out, const Kel::PresetData& preset)
{
    out << preset.itemId << ' ' << preset.name;
}

void print(std::ostream& out, const Kel::Synth* synth)
{
    if (synth)
        out << synth->synthId;
    else
        out << "(null)";
}

// Asset 77 of synth 101 with one of two chunks prints "101/77 Strings.wav 1/2".
void print(std::ostream& out, const Kel::AssetInformation& asset)
{
    out << asset.synthId << '/' << asset.assetId << ' ' << asset.name << ' ' << asset.nChunksDownloaded << '/'
        << asset.nChunks;
}

void print(std::ostream& out, const KelDBBase::PresetResult& row)
{
    out << row.itemId;
}

// The comma is written before every item but the first, so an empty sequence prints nothing at all
// and cannot be told from an event without information.
template <class T>
void printSequence(std::ostream& out, const T& items)
{
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out << ',';
        first = false;
        print(out, item);
    }
}

template <class T>
void print(std::ostream& out, const std::vector<T>& items)
{
    printSequence(out, items);
}

template <class T>
void print(std::ostream& out, const std::list<T>& items)
{
    printSequence(out, items);
}

template <class... T>
void print(std::ostream& out, const std::tuple<T...>& values)
{
    std::apply(
        [&out](const auto&... value) {
            // The fold runs from left to right, so values keep their order: (3, true, "x") prints
            // "3,true,x". A UInt64 leaves an empty place, as in "5,", and a list inside the tuple
            // is not set apart: 1 with {2, 3} prints "1,2,3".
            int index = 0;
            ((out << (index++ ? "," : ""), print(out, value)), ...);
        },
        values);
}

// The fallback for types with no overload of their own. Each branch is chosen at compile time, so
// a type needs a stream operator only if it reaches the last one.
template <class T>
void print(std::ostream& out, const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        // Scoped enums have no stream operator, hence the number. Tests compare against the
        // enumerator's value, not its name.
        out << static_cast<long long>(value);
    } else if constexpr (std::is_pointer_v<T>) {
        using Target = std::remove_cv_t<std::remove_pointer_t<T>>;
        // The null test happens at run time and comes first, as the arithmetic case reads through
        // the pointer. The value goes back through print(), so a bool* prints "true" or "false".
        if (!value)
            out << "(null)";
        else if constexpr (std::is_arithmetic_v<Target>)
            print(out, *value);
        else
            out << "ptr";
    } else {
        out << value;
    }
}

template <class T>
std::string printable(const T& value)
{
    std::ostringstream out;
    // Keeps the text independent of the global locale, which could otherwise write a decimal comma
    // or group the digits of an id.
    out.imbue(std::locale::classic());
    print(out, value);
    return out.str();
}

// Left undefined, so tapping something that is neither of the two Poco event kinds fails to
// compile.
template <class E>
struct EventTraits;
template <class T, class M>
struct EventTraits<Poco::BasicEvent<T, M>> {
    using Arg = T;
    static constexpr bool prioritised = false;
};
template <class T, class M>
struct EventTraits<Poco::PriorityEvent<T, M>> {
    using Arg = T;
    static constexpr bool prioritised = true;
};

} // namespace

// The common base lets subscriptions to events of different types sit in one container; the
// virtual destructor is what makes destroying them through it unsubscribe each.
class EventRecorder::Tap {
public:
    virtual ~Tap() = default;
};

namespace {

// One subscription; it leaves its event when destroyed.
template <class E>
class EventTap : public EventRecorder::Tap {
public:
    using Arg = typename EventTraits<E>::Arg;

    // The name is kept as a pointer only, so it has to outlive the tap; the KEL_TAP macro passes
    // string literals.
    EventTap(EventRecorder& recorder, E& event, const char* name) : recorder(recorder), event(event), name(name)
    {
        // Poco calls prioritised delegates in ascending order of their number, so the largest int
        // puts the recorder after handlers with lower numbers, and a value they wrote through an
        // out pointer is there to be printed.
        if constexpr (EventTraits<E>::prioritised)
            event += Poco::priorityDelegate(this, &EventTap::on, lastPriority);
        else
            event += Poco::delegate(this, &EventTap::on);
    }
    ~EventTap() override
    {
        // Removal compares object, method and priority, so the delegate built here has to equal
        // the one added in the constructor.
        if constexpr (EventTraits<E>::prioritised)
            event -= Poco::priorityDelegate(this, &EventTap::on, lastPriority);
        else
            event -= Poco::delegate(this, &EventTap::on);
    }

    // The payload becomes text right here, while the event is being delivered, because pointers in
    // it may not stay valid afterwards. The printing is done before add() takes the lock.
    void on(const void* sender, Arg& payload) { recorder.add(name, sender, printable(payload)); }

private:
    static constexpr int lastPriority = std::numeric_limits<int>::max();
    EventRecorder& recorder;
    E& event;
    const char* name;
};

} // namespace

EventRecorder::EventRecorder(PresetBrowserEvents* block, KelDBContextBase* context)
{
    const auto tap = [this](auto& event, const char* name) {
        // The event holds a delegate to the tap's address, so each tap is allocated on its own and
        // stays in place when the vector grows. decltype gives a reference type, which has to be
        // stripped to select the traits.
        taps.push_back(std::make_unique<EventTap<std::remove_reference_t<decltype(event)>>>(*this, event, name));
    };
// The owner's text is placed directly before the event, so "e." and "KelEventHub::" both work, but
// the recorded name is the event's alone. Names found in both the block and KelPluginEventHub,
// such as buySetRequested, are therefore recorded alike, and of() returns both.
#define KEL_TAP(owner, event) tap(owner event, #event)
    // Without a block or a context, their events are left out and the hubs' events are still
    // recorded.
    if (block) {
        PresetBrowserEvents& e = *block;
        KEL_TAP(e., searchTextChanged);
        KEL_TAP(e., resultRangeSelectRequested);
        KEL_TAP(e., presetSelectRequested);
        KEL_TAP(e., bankSlotSelectRequested);
        KEL_TAP(e., bankSelectionCleared);
        KEL_TAP(e., bankSlotAssignRequested);
        KEL_TAP(e., bankSlotAssigned);
        KEL_TAP(e., currentPresetChanged);
        KEL_TAP(e., nextPresetRequested);
        KEL_TAP(e., previousPresetRequested);
        KEL_TAP(e., pluginEditorToggleRequested);
        KEL_TAP(e., userControlChangeRequested);
        KEL_TAP(e., midiLearnRequested);
        KEL_TAP(e., userControlBankSelected);
        KEL_TAP(e., pluginLocateRequested);
        KEL_TAP(e., pluginsFolderLocateRequested);
        KEL_TAP(e., autoImportToggled);
        KEL_TAP(e., importPresetRequested);
        KEL_TAP(e., importAllPresetsRequested);
        KEL_TAP(e., searchClearRequested);
        KEL_TAP(e., selectedPresetsQuery);
        KEL_TAP(e., configWindowRequested);
        KEL_TAP(e., modalPanelCloseRequested);
        KEL_TAP(e., aboutPanelRequested);
        KEL_TAP(e., messagePanelRequested);
        KEL_TAP(e., helpTextChanged);
        KEL_TAP(e., openHostIORequested);
        KEL_TAP(e., presetPriceChangeRequested);
        KEL_TAP(e., uploadAllPresetsRequested);
        KEL_TAP(e., uploadCurrentPresetRequested);
        KEL_TAP(e., buyCreditsPageRequested);
        KEL_TAP(e., buyCartRequested);
        KEL_TAP(e., buyPresetRequested);
        KEL_TAP(e., buySetRequested);
        KEL_TAP(e., pluginCacheClearRequested);
        KEL_TAP(e., searchOrderingRequested);
        KEL_TAP(e., userControlChanged);
        KEL_TAP(e., hostedPresetChanged);
        KEL_TAP(e., freePresetSelected);
        KEL_TAP(e., presetForSaleSelected);
        KEL_TAP(e., boughtPresetSelected);
        KEL_TAP(e., importFileRequested);
        KEL_TAP(e., importFxpRequested);
        KEL_TAP(e., pluginFileDropped);
        KEL_TAP(e., currentPresetIdQuery);
        KEL_TAP(e., currentPresetDataQuery);
        KEL_TAP(e., searchResultsQuery);
        KEL_TAP(e., userControlLabelQuery);
        KEL_TAP(e., outputLevelChanged);
        KEL_TAP(e., userControlLabelModeToggled);
        KEL_TAP(e., realtimeSynthInfoChanged);
    }
    if (context) {
        KEL_TAP(context->, resultsChanged);
        KEL_TAP(context->, tagCountsChanged);
    }
    // The hubs are not tied to the block or context passed in, so what others in the process fire
    // through them is recorded too.
    KEL_TAP(KelEventHub::, globalTerminationRequested);
    KEL_TAP(KelEventHub::, synthAdded);
    KEL_TAP(KelEventHub::, presetAdded);
    KEL_TAP(KelEventHub::, attributeTypeAdded);
    KEL_TAP(KelEventHub::, attributeAdded);
    KEL_TAP(KelEventHub::, attributeRemoved);
    KEL_TAP(KelEventHub::, attributeIdChanged);
    KEL_TAP(KelEventHub::, presetRemoved);
    KEL_TAP(KelEventHub::, synthEnabled);
    KEL_TAP(KelEventHub::, synthDisabled);
    KEL_TAP(KelEventHub::, presetDataUpdated);
    KEL_TAP(KelEventHub::, presetTagsChanged);
    KEL_TAP(KelEventHub::, presetRatingRequested);
    KEL_TAP(KelEventHub::, presetRemoveRequested);
    KEL_TAP(KelEventHub::, presetNewUserTagRequested);
    KEL_TAP(KelEventHub::, presetRemoveUserTagRequested);
    KEL_TAP(KelEventHub::, tagRenameRequested);
    KEL_TAP(KelEventHub::, presetRenameRequested);
    KEL_TAP(KelEventHub::, addTagToPresetsRequested);
    KEL_TAP(KelEventHub::, removeTagFromPresetsRequested);
    KEL_TAP(KelEventHub::, presetDownloadQueued);
    KEL_TAP(KelEventHub::, presetDownloadStarted);
    KEL_TAP(KelEventHub::, presetIdChanged);
    KEL_TAP(KelEventHub::, newVersionAvailable);
    KEL_TAP(KelEventHub::, noMorePresets);
    KEL_TAP(KelEventHub::, tagsUploading);
    KEL_TAP(KelEventHub::, presetUploading);
    KEL_TAP(KelEventHub::, presetDownloading);
    KEL_TAP(KelEventHub::, presetRecallRequested);
    KEL_TAP(KelEventHub::, presetUploadRequested);
    KEL_TAP(KelEventHub::, bandwidthLimitChanged);
    KEL_TAP(KelEventHub::, onlineModeChanged);
    KEL_TAP(KelEventHub::, assetDownloading);
    KEL_TAP(KelEventHub::, assetChunkDownloaded);
    KEL_TAP(KelEventHub::, messageRequested);
    KEL_TAP(KelPluginEventHub::, creditsChanged);
    KEL_TAP(KelPluginEventHub::, presetBought);
    KEL_TAP(KelPluginEventHub::, buyPresetRequested);
    KEL_TAP(KelPluginEventHub::, buySetRequested);
    KEL_TAP(KelPluginEventHub::, presetPriceChangeRequested);
    KEL_TAP(KelPluginEventHub::, presetPriceChanged);
    KEL_TAP(KelPluginEventHub::, pluginScanStarted);
    KEL_TAP(KelPluginEventHub::, pluginScanFinished);
    KEL_TAP(KelPluginEventHub::, pluginScanning);
    KEL_TAP(KelPluginEventHub::, pluginScanResult);
#undef KEL_TAP
}

EventRecorder::~EventRecorder()
{
    // Leave every event before the records go.
    taps.clear();
}

// Called on the thread that fires the event, which is why get_id() here gives the firing thread.
// Several threads may arrive at once, and the lock sets the order of the records.
void EventRecorder::add(const char* name, const void* sender, std::string payload)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(Event{name, sender, std::move(payload), std::this_thread::get_id()});
}

// Returns a copy, so callers can go through it while other threads go on recording.
std::vector<EventRecorder::Event> EventRecorder::all() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

std::vector<EventRecorder::Event> EventRecorder::of(const std::string& name) const
{
    std::vector<Event> found;
    // all() returns a temporary that lives as long as the loop, so moving events out of it leaves
    // the recorded ones untouched.
    for (Event& event : all())
        if (event.name == name)
            found.push_back(std::move(event));
    return found;
}

std::vector<std::string> EventRecorder::payloads(const std::string& name) const
{
    std::vector<std::string> found;
    for (const Event& event : of(name))
        found.push_back(event.payload);
    return found;
}

std::vector<std::string> EventRecorder::lines() const
{
    std::vector<std::string> found;
    // An empty payload adds no trailing space: a preset event gives "presetAdded 1001 One", one
    // without information just its name.
    for (const Event& event : all())
        found.push_back(event.payload.empty() ? event.name : event.name + " " + event.payload);
    return found;
}

std::set<std::thread::id> EventRecorder::threads(const std::string& name) const
{
    std::set<std::thread::id> found;
    // An empty name stands for every event. A result of size one shows that all the matching
    // events came from the same thread.
    for (const Event& event : all())
        if (name.empty() || event.name == name)
            found.insert(event.thread);
    return found;
}

// Drops the records only; the subscriptions stay, so a test can clear after its setup and look at
// what follows.
void EventRecorder::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
}
