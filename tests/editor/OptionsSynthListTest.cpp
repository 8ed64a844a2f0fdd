// The options window's list of known synths: its order and texts, one box
// per synth also for names that differ only in letter case, what a click on
// a box does to the database, the list following the synths added and
// removed on other threads, a dropped plug-in file, and enabling Kars from
// the list bringing its presets into the result list.
#include "OptionsFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/AvailableSynthsListDisplayer.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/GuiQueue.h"
#include "skin/AvailableSynthsBoxLook.h"
#include "support/EventRecorder.h"

#include <algorithm>
#include <thread>

using namespace VSTGUI;

namespace {

struct Shown {
    std::string name;
    bool enabled;
    Poco::Int32 count;
    bool operator==(const Shown& other) const
    {
        return name == other.name && enabled == other.enabled && count == other.count;
    }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << "{" << shown.name << ", " << shown.enabled << ", " << shown.count << "}";
}

} // namespace

class OptionsSynthList : public OptionsTest {
protected:
    void prepareHome() override
    {
        addSynth(650, "bravo", false);
        addSynth(651, "Alpha", true);
        addSynth(652, "charlie", false);
        addSynth(30100, "Draft", false);        // made here, not yet published
        addSynth(653, "twin", false);
        addSynth(654, "TWIN", true);
        addSynth(655, std::string(500, 'x') + "\xE6\x97\xA5\xE6\x9C\xAC", false);
    }

    AvailableSynthsListDisplayer* list() const { return shownWindow()->synthsList; }
    std::vector<AvailableSynthsBox*> boxes() const
    {
        std::vector<AvailableSynthsBox*> found;
        for (int32_t i = 0; i < list()->getBoxCount(); ++i)
            found.push_back(dynamic_cast<AvailableSynthsBox*>(list()->getBox(i)));
        return found;
    }
    // What every box shows, in list order.
    std::vector<Shown> shown() const
    {
        std::vector<Shown> texts;
        for (AvailableSynthsBox* box : boxes()) {
            const AvailableSynthsItem item = box->item();
            texts.push_back({item.name, item.enabled, item.presetCount});
        }
        return texts;
    }
    // A press on a box where it lies in the list, scrolled or not.
    static void click(AvailableSynthsBox& box, int32_t buttons)
    {
        CPoint where((box.getViewSize().left + box.getViewSize().right) / 2, (box.getViewSize().top + box.getViewSize().bottom) / 2);
        EXPECT_EQ(box.onMouseDown(where, CButtonState(buttons)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    }
    AvailableSynthsBox* boxOf(Poco::UInt32 synthId) const
    {
        for (AvailableSynthsBox* box : boxes())
            if (box->item().synthId == synthId)
                return box;
        return nullptr;
    }
    static KelDB& db() { return *KelDB::existing(); }
    static Kel::Synth synth(Poco::UInt32 id)
    {
        Kel::Synth copy;
        db().copySynth(id, copy);
        return copy;
    }
};

TEST_F(OptionsSynthList, EveryKnownSynthHasItsOwnBoxInUpperCaseNameOrder)
{
    Kel::Synth* kars = nullptr;
    ASSERT_TRUE(db().getSynth(SwitchHome::kars, &kars));
    kars->nPresets = 12;
    ASSERT_NE(showOptions(), nullptr);
    const std::string longName = std::string(500, 'x') + "\xE6\x97\xA5\xE6\x9C\xAC";
    // The service's count where it reported one (Kars), else the presets
    // the database holds of the synth.
    const std::vector<Shown> expected = {
        {"Alias", true, 1},        {"Alpha", true, 0},        {"amsynth", true, 0}, {"bravo", false, 0},
        {"charlie", false, 0},     {"Draft", false, 0},       {"Fake", true, 1},    {"Kars", true, 12},
        {"Nekobi", true, 1},       {"Reset Synth", true, 1},  {"Test Chunks", true, 16},
        {"Test Synth", true, 27},  {"Too New", true, 1},      {"twin", false, 0},   {"TWIN", true, 0},
        {"Wrong Id", true, 1},     {longName, false, 0},
    };
    EXPECT_EQ(shown(), expected);

    // The texts drawn: brackets from id 30000, "?" for a count known nowhere, and
    // a long name cut whole characters short of 128 bytes.
    EXPECT_EQ(Vantor::AvailableSynthsBoxLook::displayName(30100, "Draft"), "[Draft]");
    EXPECT_EQ(Vantor::AvailableSynthsBoxLook::displayName(29999, "Draft"), "Draft");
    EXPECT_EQ(Vantor::AvailableSynthsBoxLook::countText(-1), "?");
    EXPECT_EQ(Vantor::AvailableSynthsBoxLook::countText(0), "0");
    const std::string japanese = std::string(125, 'x') + "\xE6\x97\xA5";   // the character ends at byte 128
    EXPECT_EQ(Vantor::gui::cutAtCharacter(japanese, AvailableSynthsBox::maxNameBytes), std::string(125, 'x'));
    render("options-synth-list");
}

TEST_F(OptionsSynthList, AClickTogglesItsOwnSynthAndARightClickAsksBeforeRedownloading)
{
    ASSERT_NE(showOptions(), nullptr);
    db().setSynthPluginPath(654, "/plugins/twin.so");
    const auto pathOf = [](Poco::UInt32 id) { return synth(id).pluginPath; };
    struct Case {
        const char* name;
        Poco::UInt32 synthId;
        int32_t buttons;
        std::vector<Vantor::os::DialogAnswer> answers;
        bool enabledAfter;
        bool asked;
        std::string pathAfter;
    };
    const Case cases[] = {
        {"left enables the lower-case twin", 653, kLButton, {}, true, false, ""},
        {"left with Ctrl on a disabled synth only enables", 650, kLButton | kControl, {}, true, false, ""},
        {"right on a disabled synth does nothing", 652, kRButton, {}, false, false, ""},
        {"right on an enabled synth, No", 654, kRButton, {Vantor::os::DialogAnswer::No}, true, true,
         "/plugins/twin.so"},
        {"Ctrl+left disables and forgets the path", 654, kLButton | kControl, {}, false, false, "reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = dialogs->calls().size();
        dialogs->script(c.answers);
        AvailableSynthsBox* box = boxOf(c.synthId);
        ASSERT_NE(box, nullptr);
        click(*box, c.buttons);
        EXPECT_EQ(synth(c.synthId).enabled, c.enabledAfter);
        EXPECT_EQ(dialogs->calls().size(), asked + (c.asked ? 1 : 0));
        if (!c.pathAfter.empty()) {
            EXPECT_EQ(pathOf(c.synthId), c.pathAfter);
        }
    }
    // The two twins toggled independently.
    EXPECT_TRUE(synth(653).enabled);
    EXPECT_FALSE(synth(654).enabled);

    // Yes resets the download timestamps of the synth's presets.
    home->db().exec("update ITEMS set TIMESTAMP_DATA=5 where ITEM_ID in (select ITEM_ID from ATTRIBUTES_MAP where "
                    "ATTRIBUTE_ID=602)");
    dialogs->script({Vantor::os::DialogAnswer::Yes});
    click(*boxOf(SwitchHome::kars), kRButton);
    ASSERT_FALSE(dialogs->calls().empty());
    EXPECT_EQ(dialogs->calls().back().text, "Do you really want to redownload all presets for this synth ?");
    EXPECT_EQ(dialogs->calls().back().title, "Redownloading presets");
    EXPECT_TRUE(synth(SwitchHome::kars).enabled);
}

TEST_F(OptionsSynthList, AddedAndRemovedSynthsReachTheListAtTheDrainAndUserTagsChangeNothing)
{
    ASSERT_NE(showOptions(), nullptr);
    const std::size_t before = boxes().size();
    // A synth the service brings, announced on a task thread.
    ASSERT_TRUE(db().addSynth(656, "KTsX", "Zeta", 0, 2, {}));
    std::thread task([] { KelEventHub::synthAdded.notify(nullptr, 656u); });
    task.join();
    EXPECT_EQ(boxes().size(), before) << "changed on the task thread";
    idle();
    ASSERT_EQ(boxes().size(), before + 1);
    EXPECT_EQ(boxes().back()->item().name, "Zeta");

    // A user tag's removal leaves the list as it is; a synth's takes its box.
    std::thread removal([] {
        KelEventHub::attributeRemoved.notify(nullptr, EditorHome::liveTag);
        KelEventHub::attributeRemoved.notify(nullptr, 650u);
    });
    removal.join();
    idle();
    EXPECT_EQ(boxes().size(), before);
    EXPECT_EQ(boxOf(650), nullptr);
    EXPECT_NE(boxOf(656), nullptr);
}

// A synth made here and published gets the service's id: the open window's
// list shows it under that id at once, as it does a renamed synth.
TEST_F(OptionsSynthList, ASynthMovedToItsPublicIdOrRenamedIsListedAsSuchWhileTheWindowIsOpen)
{
    ASSERT_NE(showOptions(), nullptr);
    const std::size_t before = boxes().size();
    ASSERT_NE(boxOf(30100), nullptr);
    ASSERT_TRUE(db().setAttributePublicID(30100, 660));
    idle();
    EXPECT_EQ(boxOf(30100), nullptr);
    ASSERT_NE(boxOf(660), nullptr);
    EXPECT_EQ(boxOf(660)->item().name, "Draft");
    EXPECT_EQ(boxes().size(), before);

    KelDBBase::AttributeRecord renamed;
    renamed.attributeId = 651;
    renamed.name = "Omega";
    renamed.typeId = db().attributeInfo(651).typeId;
    ASSERT_TRUE(db().addAttribute(renamed, true));
    idle();
    EXPECT_EQ(boxes().size(), before);
    ASSERT_NE(boxOf(651), nullptr);
    EXPECT_EQ(boxOf(651)->item().name, "Omega");
    std::vector<std::string> names;
    for (const Shown& box : shown())
        names.push_back(box.name);
    const auto nekobi = std::find(names.begin(), names.end(), "Nekobi");
    ASSERT_NE(nekobi, names.end());
    EXPECT_EQ(*(nekobi + 1), "Omega") << "sorted under its new name";
}

TEST_F(OptionsSynthList, ADroppedPluginFileIsAddedAndListedWithoutReopening)
{
    ASSERT_NE(showOptions(), nullptr);
    EventRecorder recorder(&kel->events);
    const std::size_t before = boxes().size();

    Vantor::gui::ItemDragContainer text;
    text.addText("not a file");
    EXPECT_FALSE(list()->onDrop(&text, CPoint(10, 10)));

    Vantor::gui::ItemDragContainer files;
    files.addFile(PluginHome::testSynthPath("keltestsynth-quad"));
    files.addFile(PluginHome::testSynthPath("keltestsynth-editor"));
    EXPECT_TRUE(list()->onDrop(&files, CPoint(10, 10)));
    idle();
    EXPECT_EQ(recorder.payloads("pluginFileDropped"),
              (std::vector<std::string>{PluginHome::testSynthPath("keltestsynth-quad")}));
    // The quad instrument is known already (Too New): enabled again, no new box.
    EXPECT_EQ(boxes().size(), before);
    Vantor::gui::ItemDragContainer fresh;
    fresh.addFile(PluginHome::testSynthPath("keltestsynth-editor"));
    EXPECT_TRUE(list()->onDrop(&fresh, CPoint(10, 10)));
    idle();
    EXPECT_EQ(boxes().size(), before + 1);
}

TEST_F(OptionsTest, TogglingKarsInTheListChangesTheResultsAtTheNextRefresh)
{
    const auto total = [this] {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        return kel->context->searchResults.total;
    };
    const auto karsBox = [this]() -> AvailableSynthsBox* {
        AvailableSynthsListDisplayer* list = shownWindow()->synthsList;
        for (int32_t i = 0; i < list->getBoxCount(); ++i) {
            auto* box = dynamic_cast<AvailableSynthsBox*>(list->getBox(i));
            if (box->item().synthId == SwitchHome::kars)
                return box;
        }
        return nullptr;
    };
    const auto nextRefresh = [this] {
        clock->advance(static_cast<uint64_t>(KelConfiguration::instance()->vsti.refreshRateUI) * 1000 + 10);
        idle(2);
    };
    const Poco::UInt32 all = total();
    // Kars' 12 presets, the three local ones and SwitchHome's Kars preset.
    const Poco::UInt32 karsPresets = 16;
    for (const bool enable : {false, true}) {
        ASSERT_NE(showOptions(), nullptr);
        AvailableSynthsBox* kars = karsBox();
        ASSERT_NE(kars, nullptr);
        CPoint where(kars->getViewSize().left + 4, kars->getViewSize().top + 4);
        kars->onMouseDown(where, CButtonState(kLButton));
        EXPECT_EQ(kars->item().enabled, enable);
        editor->closeModalPanel();
        nextRefresh();
        EXPECT_EQ(total(), enable ? all : all - karsPresets) << enable;
    }
}
