// Kel.so in kel-play --gui over the editor tests' home, under an X server of
// the test's own, in one run: a word typed into the search box one key at a
// time narrows the results at every key, in the result boxes drawn and the
// counter, each shot taken after the key (one per type action, then a key
// action and exactly one idle of the editor before the capture); the one
// result left is clicked, and while a note is held a preset of the other
// test instrument found the same way takes over. The held note rings out on
// the instrument it started on; the note after the switch sounds on the new
// preset. Each action follows the one before it, each click waits for what
// it depends on, and the audio is judged from the frames kel-play printed
// for the notes and the switches. Text a typing tool types while the editor
// is not idled, each character on one spare keycode mapped anew, reaches the
// search box whole.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "core/KelDBContext.h"
#include "editor/PresetBrowserSearchTotalDisplayer.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/DialogAnswerer.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/PngPicture.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/TempHome.h"
#include "support/WavImage.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr double rate = 44100;

std::size_t frameAt(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

// The amplitude of the sine of frequency in samples over [from, to) seconds.
double amplitudeOf(const std::vector<float>& samples, double frequency, double from, double to)
{
    std::complex<double> sum = 0;
    const std::size_t first = frameAt(from), end = std::min(frameAt(to), samples.size());
    for (std::size_t n = first; n < end; ++n)
        sum += static_cast<double>(samples[n]) * std::polar(1.0, -2 * M_PI * frequency * static_cast<double>(n) / rate);
    return end > first ? 2 * std::abs(sum) / static_cast<double>(end - first) : 0;
}

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// What the home's own search finds for a text: the results on the first
// page and the counter's text, from a Kel instance in this process.
struct Found {
    std::string text;
    std::size_t page = 0;
    std::string counter;
};

// The searches of the run: the first word typed with type actions, the
// second with key actions, key by key.
const char* const typedWord = "abyss";   // "Abyss Lead", on keltestsynth
const char* const keyedWord = "abend";   // "Abend Lead", on keltestsynth-chunks

std::vector<std::string> prefixesOf(const std::string& word)
{
    std::vector<std::string> prefixes;
    for (std::size_t length = 1; length <= word.size(); ++length)
        prefixes.push_back(word.substr(0, length));
    return prefixes;
}

// One kel-play run shared by the tests of a process: its outcome, the shots
// it took and what the home's search says each should show. CTest runs each
// test in a process of its own, side by side: the shots carry the name of
// the test that started the run, so that no run writes over the shots
// another is reading.
class KelPlaySearch : public testing::Test {
protected:
    struct Shot {
        std::string path;
        Found expected;
    };

    static void start(const std::string& testName)
    {
        server = std::make_unique<XvfbServer>(1280, 800);
        home = std::make_unique<EditorHome>();
        skin = skinProperties(home->skinFolder());
        const std::string firstResult = firstResultPoint(*skin);
        const auto shotOf = [&](const std::string& name) {
            return shotPath("kel-play-search-" + testName + "-" + name);
        };

        const std::vector<std::string> typed = prefixesOf(typedWord), keyed = prefixesOf(keyedWord);
        std::vector<std::string> texts{""};
        texts.insert(texts.end(), typed.begin(), typed.end());
        texts.insert(texts.end(), keyed.begin(), keyed.end());
        const std::vector<Found> found = search(texts);
        if (found.size() != texts.size()) {
            ADD_FAILURE() << "no Kel instance over the home to search it";
            return;
        }

        // Each action follows the one before it. A type action idles the
        // editor twice after its key before the shot's two rounds; a key
        // action none, before a shot of one round. A click on the search
        // box opens it at once; the editor reads it in its next idles.
        std::string actions = "0 shot " + shotOf("start") + "\n+0 click TextSearchBox\n+0 wait idles 2\n";
        shots.push_back({shotOf("start"), found[0]});
        for (std::size_t k = 0; k < typed.size(); ++k) {
            const std::string shot = shotOf("typed-" + typed[k]);
            actions += "+0 type " + typed[k].substr(k) + "\n+0 shot " + shot + "\n";
            shots.push_back({shot, found[1 + k]});
        }
        // "Abyss Lead" is on keltestsynth (release 0.05 s, level 1:
        // amplitude 0.25), "Abend Lead" on keltestsynth-chunks (release
        // 0.9 s, level 0.3: amplitude 0.075). Note 69 is 440 Hz, note 76
        // 659.26 Hz. Each note that depends on a click follows the switch
        // kel-play saw; each gap the checks measure is audio rendered.
        actions += "+0 click " + firstResult + "\n+0 wait name Abyss Lead\n+0 on 69 127\n+0 wait audio 1\n"
                   "+0 click TextSearchBox\n+0 wait idles 2\n";
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            const std::string shot = shotOf("keyed-" + keyed[k]);
            actions += "+0 key " + keyed[k].substr(k) + "\n+0 shot " + shot + " idles 1\n";
            shots.push_back({shot, found[1 + typed.size() + k]});
        }
        actions += "+0 click " + firstResult + "\n+0 wait name Abend Lead\n+0 wait audio 1\n" + noteOn76 + "\n" +
                   "+0 wait audio 0.8\n" + noteOff69 + "\n+0 wait audio 1\n" + noteOff76 +
                   "\n+0 wait audio 0.5\n+0 end\n";
        secondClick = "+0 click " + firstResult;

        wav = home->home().root() + "/kel.wav";
        run = std::make_unique<ProgramRun>(ProgramRun::start(
            PluginHome::playProgramPath(),
            {PluginHome::kelLibraryPath(), "--gui", "--skin", home->skinFolder(), "-s", "120", "-o", wav,
             "-e", "", "--actions", actions},
            home->home().root(), {{"DISPLAY", server->display()}}));
    }
    static void TearDownTestSuite()
    {
        run.reset();
        skin = nullptr;
        home.reset();
        server.reset();
        shots.clear();
    }
    void SetUp() override
    {
        if (!run)
            start(testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(run);
        ASSERT_EQ(run->code, 0) << run->errors << run->output;
        EXPECT_EQ(run->output.find("still running"), std::string::npos) << run->output;
        EXPECT_EQ(run->output.find("not done"), std::string::npos) << run->output;
        EXPECT_NE(run->output.find("the actions ended the run"), std::string::npos) << run->output;
    }

    // A rectangle of the skin: its position and size keys (a result box
    // has a size only: its place is the list's).
    static Rect rect(const std::string& key)
    {
        Rect found;
        if (skin->hasProperty(key + ".position"))
            skinPair(*skin, key + ".position", found.left, found.top);
        skinPair(*skin, key + ".size", found.width, found.height);
        return found;
    }
    // The colour a skin key names, as 0xRRGGBB.
    static std::uint32_t colour(const std::string& key)
    {
        std::uint32_t value = 0;
        unsigned alpha = 0;
        skinColour(home->skinFolder(), key, value, alpha);
        return value;
    }
    static std::vector<Found> search(const std::vector<std::string>& texts)
    {
        std::vector<Found> found;
        RecordingHost host;
        AEffect* effect = home->home().createInstance(host);
        if (!effect)
            return found;
        KelDBContext& context = *PluginHome::instance(effect)->context;
        for (const std::string& text : texts) {
            context.setSearchText(text);
            Poco::Mutex::ScopedLock guard(context.lock);
            char counter[PresetBrowserSearchTotalDisplayer::textSize];
            PresetBrowserSearchTotalDisplayer::format(counter, context.query->offset, context.query->pageSize,
                                                      context.searchResults.total);
            found.push_back({text, context.searchResults.results.size(), counter});
        }
        PluginHome::close(effect);
        return found;
    }

    static std::unique_ptr<XvfbServer> server;
    static std::unique_ptr<EditorHome> home;
    static SkinProperties skin;
    static std::unique_ptr<ProgramRun> run;
    static std::string wav;
    static std::vector<Shot> shots;
    static std::string secondClick;
    static constexpr const char* noteOn76 = "+0 on 76 127";
    static constexpr const char* noteOff69 = "+0 off 69";
    static constexpr const char* noteOff76 = "+0 off 76";
};

std::unique_ptr<XvfbServer> KelPlaySearch::server;
std::unique_ptr<EditorHome> KelPlaySearch::home;
SkinProperties KelPlaySearch::skin;
std::unique_ptr<ProgramRun> KelPlaySearch::run;
std::string KelPlaySearch::wav;
std::vector<KelPlaySearch::Shot> KelPlaySearch::shots;
std::string KelPlaySearch::secondClick;

} // namespace

// Each shot shows one result box per result of the page in the list's
// fully visible slots, the list's own background in the others, and the
// counter of the home's own search: the same text drawn where the home's
// counter is the same, another where it differs.
TEST_F(KelPlaySearch, EveryKeyNarrowsTheResultsDrawnAtOnce)
{
    const Rect list = rect("PresetSearchResultList"), box = rect("PresetSearchResultBox"),
               counter = rect("SearchTotalBox");
    const std::uint32_t background = colour("PresetSearchResultList.backgroundColor");
    const int columns = skin->getInt("PresetSearchResultList.colums");
    const int rows = list.height / box.height;
    // The home's search narrows key by key (the keyed word starts again from
    // its first key), from more results than the list shows at once.
    ASSERT_GT(shots[0].expected.page, static_cast<std::size_t>(columns * rows));
    for (std::size_t k = 1; k < shots.size(); ++k)
        if (k != 1 + prefixesOf(typedWord).size()) {
            EXPECT_LE(shots[k].expected.page, shots[k - 1].expected.page) << shots[k].expected.text;
        }
    // Each word ends on its one preset, the result the run clicks.
    ASSERT_EQ(shots[prefixesOf(typedWord).size()].expected.page, 1u);
    ASSERT_EQ(shots.back().expected.page, 1u);

    std::vector<std::vector<std::uint32_t>> counters;
    for (const Shot& shot : shots) {
        SCOPED_TRACE("\"" + shot.expected.text + "\", " + shot.path);
        const PngPicture picture(shot.path);
        ASSERT_GE(picture.width, list.left + list.width);
        ASSERT_GE(picture.height, counter.top + counter.height);
        // A slot is drawn when most of it is not the list's background,
        // empty when none of it is; an inset keeps the boxes' rounded edges out.
        std::size_t drawn = 0;
        for (int slot = 0; slot < columns * rows; ++slot) {
            const int left = list.left + slot % columns * box.width, top = list.top + slot / columns * box.height;
            int inked = 0, all = 0;
            for (int y = top + 4; y < top + box.height - 4; ++y)
                for (int x = left + 4; x < left + box.width - 4; ++x, ++all)
                    inked += picture.at(x, y) != background ? 1 : 0;
            if (inked * 2 > all)
                ++drawn;
            else if (static_cast<std::size_t>(slot) >= shot.expected.page) {
                EXPECT_EQ(inked, 0) << "slot " << slot << " is neither a box nor empty";
            }
        }
        EXPECT_EQ(drawn, std::min(shot.expected.page, static_cast<std::size_t>(columns * rows)));
        std::vector<std::uint32_t> pixels;
        for (int y = counter.top; y < counter.top + counter.height; ++y)
            for (int x = counter.left; x < counter.left + counter.width; ++x)
                pixels.push_back(picture.at(x, y));
        EXPECT_GT(picture.colours(counter.left, counter.top, counter.left + counter.width,
                                  counter.top + counter.height).size(),
                  2u)
            << "the counter " << shot.expected.counter << " shows no text";
        counters.push_back(pixels);
    }
    for (std::size_t a = 0; a < shots.size(); ++a)
        for (std::size_t b = a + 1; b < shots.size() && counters.size() == shots.size(); ++b) {
            EXPECT_EQ(counters[a] == counters[b], shots[a].expected.counter == shots[b].expected.counter)
                << shots[a].expected.counter << " at \"" << shots[a].expected.text << "\", "
                << shots[b].expected.counter << " at \"" << shots[b].expected.text << "\"";
        }
}

TEST_F(KelPlaySearch, AResultClickedWhileANoteIsHeldTakesOverAndTheOldInstrumentRingsOut)
{
    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    const std::vector<float>& out = image.samples[0];
    const double a4 = 440.0, e5 = 440.0 * std::pow(2.0, 7.0 / 12.0);
    const ActionFrames done(*run);
    const long on69 = done.at("+0 on 69 127"), clicked = done.at(secondClick, 1),
               switched = done.at("+0 wait name Abend Lead"), on76 = done.at(noteOn76),
               off69 = done.at(noteOff69), off76 = done.at(noteOff76);
    ASSERT_TRUE(on69 >= 0 && clicked > on69 && switched >= clicked && on76 > switched && off69 > on76 &&
                off76 > off69)
        << run->output;
    const auto seconds = [](long frame, double later) { return static_cast<double>(frame) / rate + later; };

    // Held across the click and the switch, note 69 stays on the first
    // preset's instrument, as loud as before, until its release.
    EXPECT_NEAR(amplitudeOf(out, a4, seconds(on69, 0.2), seconds(clicked, 0)), 0.25, 0.01);
    EXPECT_NEAR(amplitudeOf(out, a4, seconds(switched, 0), seconds(off69, 0)), 0.25, 0.01);
    // Note 76 after the switch sounds on the second preset.
    EXPECT_NEAR(amplitudeOf(out, e5, seconds(on76, 0.05), seconds(off69, 0)), 0.075, 0.005);
    // The old instrument's short release: gone 0.1 s after the note off,
    // while the new preset's note goes on alone and dominates.
    EXPECT_LT(amplitudeOf(out, a4, seconds(off69, 0.2), seconds(off76, 0)), 0.002);
    EXPECT_NEAR(amplitudeOf(out, e5, seconds(off69, 0.2), seconds(off76, 0)), 0.075, 0.005);
    // and rings out over its own long release.
    EXPECT_GT(amplitudeOf(out, e5, seconds(off76, 0.2), seconds(off76, 0.4)), 0.03);
}

// The spare keycode carries each character only until the next one is
// mapped, 20 ms later; the editor reads all the keys after the last, so
// each must be read with the map of its own press. The search the host
// saves holds the text.
TEST(KelPlayPacedTyping, TextTypedFasterThanTheEditorIdlesArrivesWhole)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const std::string typed = "волна暖 Ωmega";
    const std::string saved = home.home().root() + "/saved.chunk";
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "--skin", home.skinFolder(), "-s", "60", "-o",
         home.home().root() + "/kel.wav", "--save-chunk", saved, "--actions",
         "0 click TextSearchBox\n+0 wait idles 2\n+0 type pace 20 " + typed + "\n+0 wait idles 2\n+0 shot " +
             shotPath("kel-play-paced-typing") + "\n+0 end"},
        home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("not typed"), std::string::npos) << run.output;
    PresetBrowserStateChunk::Contents contents;
    ASSERT_TRUE(readSavedState(saved, contents));
    EXPECT_EQ(contents.search.searchText(), typed);
}

// The search box, the name display and the options window in one run: End
// and BackSpace in a fresh search box search nothing but all presets (the
// placeholder is only drawn); a pasted 100,000-character text searches its
// start, in one search without an error; a local preset's name blanked
// deletes it only after Yes to the question a result's deletion asks; the
// options window's "sort tags" check box orders the synth list by name at
// the next search, and the settings file keeps it.
TEST(KelPlaySearchBox, PlaceholderPasteBlankNameAndTagSorting)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const Poco::UInt32 local = EditorHome::local;   // "Kars Bass 13", the only preset of its three words
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    const auto rectOf = [&](const std::string& key, int left = 0, int top = 0) {
        Rect found;
        if (skin->hasProperty(key + ".position"))
            skinPair(*skin, key + ".position", found.left, found.top);
        skinPair(*skin, key + ".size", found.width, found.height);
        found.left += left;
        found.top += top;
        return found;
    };
    const auto centre = [](const Rect& shown) {
        return std::to_string(shown.left + shown.width / 2) + " " + std::to_string(shown.top + shown.height / 2);
    };
    const Rect options = rectOf("Options");
    const std::string sortBox = centre(rectOf("Options.AutosortCheckBox", options.left, options.top));
    const std::string closeOptions = centre(rectOf("Options.ConfigCloseButton", options.left, options.top));
    const std::string bare = "2 690";

    // The words pasted: far more than a full-text query takes.
    std::string pasted;
    while (pasted.size() < 100000)
        pasted += "pad ";
    SelectionPeer peer(server.display());
    peer.offer(XInternAtom(peer.get(), "CLIPBOARD", False), pasted);
    std::atomic<bool> stop{false};
    std::thread clipboard([&] {
        while (!stop) {
            peer.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    struct Step {
        std::string name;          // of the shot after the actions; empty: none
        std::vector<std::string> actions;
    };
    const std::vector<Step> steps = {
        {"start", {"click " + bare}},
        {"emptied", {"click TextSearchBox", "key End", "key BackSpace"}},
        // A click on the bare panel: no view is hovered in the shot.
        {"left-empty", {"key Return", "click " + bare}},
        {"pasted", {"click TextSearchBox", "key v ctrl"}},
        {"typed-pad", {"key a ctrl", "type pad", "key Return"}},
        {"local-found", {"click TextSearchBox", "key a ctrl", "type Kars Bass 13", "key Return",
                         "click " + firstResultPoint(*skin), "click " + bare}},
        // Blanked twice: No, then Yes (the loop waits while each box is up).
        {"name-kept", {"click CurrentPresetNameDisplayer right", "key BackSpace", "key Return", "click " + bare}},
        {"name-deleted", {"click CurrentPresetNameDisplayer right", "key BackSpace", "key Return", "click " + bare}},
        {"sorted-by-count", {"click TextSearchBox", "key a ctrl", "key BackSpace", "key Return"}},
        {"sort-unchecked", {"click ConfigButton", "click " + sortBox, "click " + closeOptions}},
        {"sorted-by-name", {"click TextSearchBox", "type p", "key BackSpace", "key Return"}},
    };
    std::map<std::string, std::string> shots;
    // Each action a pause after the one before it is done, beyond the
    // double-click time, so that no two clicks make one.
    std::string actions;
    std::string when = "1.0";
    for (const Step& step : steps) {
        for (const std::string& action : step.actions) {
            actions += when + " " + action + "\n";
            when = "+0.4";
        }
        shots[step.name] = shotPath("kel-play-search-box-" + step.name);
        // The shot idles the editor first: what the action changed is drawn.
        actions += when + " shot " + shots[step.name] + " idles 3\n";
        when = "+0.6";
    }
    actions += "+0 end\n";
    DialogAnswerer answerer(server.display(), "Removing preset", "Do you really want to delete this preset ?",
                            Vantor::os::DialogButtons::YesNo,
                            {Vantor::os::DialogAnswer::No, Vantor::os::DialogAnswer::Yes});
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "240", "-o",
         home.home().root() + "/kel.wav", "--actions", actions},
        home.home().root(), {{"DISPLAY", server.display()}});
    stop = true;
    clipboard.join();
    EXPECT_EQ(answerer.finish(), 2u) << answerer.problem();
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
    // No search failed, the long one included.
    EXPECT_TRUE(home.home().logLines("*** KelDBBase::search").empty()) << home.home().logLines("*** KelDBBase::search").front();

    // Yes deleted the local preset; the settings file keeps the unchecked box.
    EXPECT_EQ(home.db().scalar("select count(*) from ITEMS where ITEM_ID = " + std::to_string(local)), "0");
    EXPECT_EQ(home.db().scalar("select count(*) from ITEMS where ITEM_ID = " + std::to_string(local + 1)), "1");
    std::ifstream file(home.db().temp().settingsFile());
    const std::string settings((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("presetDatabase.autoSort: false"), std::string::npos) << settings;

    std::map<std::string, std::unique_ptr<PngPicture>> pictures;
    for (const auto& shot : shots) {
        pictures[shot.first] = std::make_unique<PngPicture>(shot.second);
        ASSERT_FALSE(pictures[shot.first]->pixels.empty()) << shot.second;
    }
    const auto same = [&](const std::string& a, const std::string& b, const Rect& area) {
        return pictures[a]->differences(*pictures[b], area.left, area.top, area.left + area.width,
                                        area.top + area.height) == 0;
    };
    const Rect results = rectOf("PresetSearchResultList"), counter = rectOf("SearchTotalBox");
    const Rect searchBox = rectOf("TextSearchBox"), name = rectOf("CurrentPresetNameDisplayer");
    const Rect synths = rectOf("ContextSearchResultList.Plugins");
    // End and BackSpace in the fresh box: all presets, as at the start; the
    // box left empty shows the placeholder again.
    EXPECT_TRUE(same("start", "emptied", results)) << shots["emptied"];
    EXPECT_TRUE(same("start", "emptied", counter)) << shots["emptied"];
    EXPECT_TRUE(same("start", "left-empty", searchBox)) << shots["left-empty"];
    // The pasted text finds what its first words find.
    EXPECT_TRUE(same("pasted", "typed-pad", results)) << shots["pasted"];
    EXPECT_TRUE(same("pasted", "typed-pad", counter)) << shots["pasted"];
    EXPECT_FALSE(same("start", "pasted", counter)) << shots["pasted"];
    // No kept the preset, its name shown; Yes took it away.
    EXPECT_TRUE(same("local-found", "name-kept", name)) << shots["name-kept"];
    EXPECT_TRUE(same("local-found", "name-kept", results)) << shots["name-kept"];
    EXPECT_FALSE(same("name-kept", "name-deleted", results)) << shots["name-deleted"];
    // The synth list: by count before the box was unchecked, by name at the next search.
    EXPECT_TRUE(same("sorted-by-count", "sort-unchecked", synths)) << shots["sort-unchecked"];
    EXPECT_FALSE(same("sort-unchecked", "sorted-by-name", synths)) << shots["sorted-by-name"];
}
