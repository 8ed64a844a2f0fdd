// Times Kel's editor window off-screen over a real instance, the base
// database and the default skin:
//   - opening: from effEditOpen to the end of the first complete draw (the
//     idle calls until nothing is left to draw, the instance's opening
//     events included), the first opening in the process and later ones;
//   - a full redraw of the 1001 x 700 frame with every view invalid, also
//     with the store row and the about panel shown, and with the options
//     window shown (its synth list filled).
// Each case runs twice: with default settings, and with a user key set and
// the preset service unreachable (a closed loopback port). Then, over the
// editor tests' home with 10,000 and 100,000 more presets (three synths,
// tags of every type), the same cases and a keystroke: a key typed into the
// search field to the end of the frame's redraw with the new page and tag
// counts, the first key after each opening of the window counted apart and
// with the others. Prints p50 and p95 per case.
//
//   kel_editor_bench [--rounds N]
#include "DefaultSkin.h"
#include "core/KelDBContext.h"
#include "editor/PresetBrowserTextSearchBox.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void report(const char* name, const std::vector<double>& ms)
{
    std::printf("%-48s n=%-4zu p50 %8.3f ms   p95 %8.3f ms\n", name, ms.size(), percentile(ms, 0.5),
                percentile(ms, 0.95));
}

// Adds count presets to the editor home's database: names of two words and
// a number, on the home's three synths, each with an instrument, an author
// and a timbre tag.
void addPresets(EditorHome& home, unsigned count)
{
    const std::string first = "1000000";
    const std::string added = "ITEM_ID between " + first + " and " + first + " + " + std::to_string(count) + " - 1";
    const std::string rows = "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < " +
                             std::to_string(count) + ") ";
    // The i-th word of ten, five letters each with blanks.
    const auto word = [](const std::string& index) {
        return "trim(substr('Bass Lead Pad  Warm Dark Soft Keys Wave Deep Bell ', 1 + 5 * ((" + index +
               ") % 10), 5))";
    };
    home.db().exec(rows + "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, SYNTH_ID, CRC, ITEM_PRICE, "
                          "PRICING_POLICY, ITEM_PAYMENT_KEY, MINE) select " + first + " + i, " + word("i") + " || ' ' || " +
                   word("i / 10") + " || ' ' || i, 1, 1, " + std::to_string(SwitchHome::testSynth) +
                   " + i % 3, 0, 0, 0, '', 0 from n");
    home.db().exec("insert into ITEMS_FTS (docid, item_name, comments) select ITEM_ID, ITEM_NAME, '' from ITEMS "
                   "where " + added);
    home.db().exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, SYNTH_ID from ITEMS where " +
                   added + " union all select ITEM_ID, " + std::to_string(EditorHome::bass) +
                   " + ITEM_ID % 3 from ITEMS where " + added + " union all select ITEM_ID, " +
                   std::to_string(EditorHome::ada) + " + ITEM_ID % 2 from ITEMS where " + added +
                   " union all select ITEM_ID, " + std::to_string(EditorHome::warm) + " + ITEM_ID % 2 from ITEMS where " +
                   added);
}

struct Instance {
    explicit Instance(const std::vector<std::string>& settings)
        : ownHome(std::make_unique<PluginHome>(true, settings)), home(*ownHome)
    {
        std::string error;
        if (!DefaultSkin::write(home.db().folder() + "skins/default/", error)) {
            std::fprintf(stderr, "cannot lay out the skin: %s\n", error.c_str());
            std::exit(1);
        }
        create();
    }
    // Over the editor tests' home with presets more presets.
    Instance(EditorHome& editorHome, unsigned presets) : home(editorHome.home())
    {
        addPresets(editorHome, presets);
        create();
    }
    void create()
    {
        effect = home.createInstance(host);
        editor = dynamic_cast<PresetBrowserVstiEditor*>(PluginHome::instance(effect)->getEditor());
        editor->platformType = VSTGUI::kOffscreen;
    }
    ~Instance() { PluginHome::close(effect); }
    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) { return effect->dispatcher(effect, opcode, 0, 0, ptr, 0); }
    // effEditOpen, then idle until a pass draws nothing new (self-sizing
    // texts take their size at the first drawing and draw at the next).
    double open()
    {
        const Clock::time_point start = Clock::now();
        if (dispatch(effEditOpen, &parent) != 1) {
            std::fprintf(stderr, "the editor did not open\n");
            std::exit(1);
        }
        dispatch(effEditIdle);
        dispatch(effEditIdle);
        return msSince(start);
    }

    std::unique_ptr<PluginHome> ownHome;
    PluginHome& home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    int parent = 0;
};

// A key to the frame's focus view, then the idle call that draws what it changed.
double keystroke(Instance& kel, char character, unsigned char virtualKey = 0)
{
    VSTGUI::VstKeyCode key;
    key.character = character;
    key.virt = virtualKey;
    const Clock::time_point start = Clock::now();
    kel.editor->getFrame()->onKeyDown(key);
    kel.dispatch(effEditIdle);
    return msSince(start);
}

// Opens the search box's field with a click on it.
void openSearchField(Instance& kel)
{
    VSTGUI::CFrame* frame = kel.editor->getFrame();
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (auto* box = dynamic_cast<PresetBrowserTextSearchBox*>(frame->getView(i))) {
            const VSTGUI::CRect size = box->getViewSize();
            VSTGUI::CPoint at((size.left + size.right) / 2, (size.top + size.bottom) / 2);
            frame->onMouseDown(at, VSTGUI::CButtonState(VSTGUI::kLButton));
            frame->onMouseUp(at, VSTGUI::CButtonState(VSTGUI::kLButton));
            kel.dispatch(effEditIdle);
            return;
        }
    std::fprintf(stderr, "no search box\n");
    std::exit(1);
}

void run(const char* label, Instance& kel, int rounds, bool keystrokes)
{
    std::vector<double> first{kel.open()};
    kel.dispatch(effEditClose);
    std::vector<double> later;
    for (int round = 0; round < rounds; ++round) {
        later.push_back(kel.open());
        kel.dispatch(effEditClose);
    }
    kel.open();
    kel.editor->closeModalPanel();
    kel.dispatch(effEditIdle);
    std::vector<double> redraw;
    for (int round = 0; round < rounds * 4; ++round) {
        kel.editor->getFrame()->invalid();
        const Clock::time_point start = Clock::now();
        kel.dispatch(effEditIdle);
        redraw.push_back(msSince(start));
    }
    // The store row (for a preset the base database does not price) and the
    // about panel over everything, glowing icon included.
    const unsigned int anyPreset = 1;
    PluginHome::instance(kel.effect)->events.presetForSaleSelected.notify(nullptr, anyPreset);
    kel.editor->showInfoPanel();
    kel.dispatch(effEditIdle);
    kel.dispatch(effEditIdle);
    std::vector<double> panels;
    for (int round = 0; round < rounds * 4; ++round) {
        kel.editor->getFrame()->invalid();
        const Clock::time_point start = Clock::now();
        kel.dispatch(effEditIdle);
        panels.push_back(msSince(start));
    }
    // The options window over everything, its synth list rebuilt at the showing.
    kel.editor->closeModalPanel();
    kel.editor->showConfigWindow();
    kel.dispatch(effEditIdle);
    kel.dispatch(effEditIdle);
    std::vector<double> options;
    for (int round = 0; round < rounds * 4; ++round) {
        kel.editor->getFrame()->invalid();
        const Clock::time_point start = Clock::now();
        kel.dispatch(effEditIdle);
        options.push_back(msSince(start));
    }
    kel.dispatch(effEditClose);
    std::printf("-- %s\n", label);
    report("open, first of the instance (run 1: of the process)", first);
    report("open, later", later);
    report("full redraw 1001x700", redraw);
    report("full redraw, store row and about panel shown", panels);
    report("full redraw, options window shown", options);
    if (!keystrokes)
        return;

    // Each opening types "bass" and takes it back again: eight searches,
    // the last one of all presets.
    std::vector<double> firstKeys, keys;
    for (int round = 0; round < rounds; ++round) {
        kel.open();
        openSearchField(kel);
        for (char c : std::string("bass")) {
            keys.push_back(keystroke(kel, c));
            if (c == 'b')
                firstKeys.push_back(keys.back());
        }
        for (int i = 0; i < 4; ++i)
            keys.push_back(keystroke(kel, 0, VSTGUI::VKEY_BACK));
        kel.dispatch(effEditClose);
    }
    report("keystroke to redrawn results, first after open", firstKeys);
    report("keystroke to redrawn results, all", keys);
    KelDBContext* context = PluginHome::instance(kel.effect)->context;
    Poco::Mutex::ScopedLock guard(context->lock);
    std::printf("(the empty search text finds %u presets)\n", static_cast<unsigned>(context->searchResults.total));
}

void run(const char* label, const std::vector<std::string>& settings, int rounds)
{
    Instance kel(settings);
    run(label, kel, rounds, false);
}

void runOverPresets(unsigned presets, int rounds)
{
    EditorHome home;
    Instance kel(home, presets);
    const std::string label = "editor home and " + std::to_string(presets) + " presets";
    run(label.c_str(), kel, rounds, true);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 50;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    run("default settings", {}, rounds);
    run("user key set, service unreachable",
        {"server.userKey: 0123456789abcdef", "server.listenerURL: http://127.0.0.1:9/kellistener"}, rounds);
    runOverPresets(10000, rounds);
    runOverPresets(100000, rounds);
    return 0;
}
