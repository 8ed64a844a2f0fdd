// Message boxes in windows of the toolkit, the safe answers without a
// display, the questions of one owner taken down, and choosers whose cancel
// keeps what was there.
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "platform/os/ChooserService.h"
#include "platform/os/window/WindowDialogService.h"
#include "support/DialogAnswerer.h"

#include <thread>


using namespace VSTGUI;
using namespace Vantor::os;

namespace {

class DialogServiceScope {
public:
    DialogServiceScope() : previous(installDialogService(std::make_shared<WindowDialogService>())) {}
    ~DialogServiceScope() { installDialogService(previous); }

private:
    std::shared_ptr<DialogService> previous;
};

} // namespace

TEST(Dialogs, WithoutADisplayTheSafeAnswerIsGiven)
{
    DisplayScope noDisplay(nullptr);
    DialogServiceScope scope;
    // Said on standard error, where a host's log shows it.
    const std::string said = stderrOf([] {
        EXPECT_EQ(messageBox("Delete the preset?", "Kel", DialogButtons::YesNo, DialogIcon::Warning),
                  DialogAnswer::No);
        EXPECT_EQ(messageBox("Download failed.", "Kel", DialogButtons::Ok, DialogIcon::Warning), DialogAnswer::Ok);
    });
    EXPECT_EQ(said, "Kel: Delete the preset?\nKel: Download failed.\n");
}

TEST(Dialogs, BoxesShowTheirIconTextAndButtons)
{
    struct Case {
        const char* name;
        DialogButtons buttons;
        DialogIcon icon;
        CColor iconColor;
        std::vector<DialogAnswer> present;
    };
    const Case cases[] = {
        {"dialog-ok-warning", DialogButtons::Ok, DialogIcon::Warning, CColor(240, 190, 0), {DialogAnswer::Ok}},
        {"dialog-yesno-question", DialogButtons::YesNo, DialogIcon::Question, CColor(40, 100, 200),
         {DialogAnswer::Yes, DialogAnswer::No}},
        {"dialog-yesno-warning", DialogButtons::YesNo, DialogIcon::Warning, CColor(240, 190, 0),
         {DialogAnswer::Yes, DialogAnswer::No}},
    };
    const std::string text = "The preset \"Warm Pad\" is used by slots 3 and 7 of the bank. Remove it from the "
                             "bank and delete it?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = new DialogFrame(text, c.buttons, c.icon);
        ASSERT_TRUE(dialog->open(nullptr, kOffscreen));
        dialog->idle();
        dialog->saveScreenshot(shotPath(c.name));
        COffscreenContext* image = dialog->getBackBuffer();
        EXPECT_EQ(image->getPixel(26, 46), c.iconColor);
        for (DialogAnswer answer : {DialogAnswer::Ok, DialogAnswer::Yes, DialogAnswer::No}) {
            bool wanted = std::find(c.present.begin(), c.present.end(), answer) != c.present.end();
            CRect r = dialog->buttonRect(answer);
            EXPECT_EQ(!r.isEmpty(), wanted);
            if (wanted) {
                EXPECT_EQ(image->getPixel(static_cast<int>(r.left) + 3, static_cast<int>(r.top) + 3),
                          CColor(250, 250, 250));
            }
        }
        // The text wraps onto more than one line and lies left of nothing but the icon.
        int darkRows = 0;
        for (int y = 16; y < 60; ++y) {
            bool dark = false;
            for (int x = 72; x < 400 && !dark; ++x)
                dark = image->getPixel(x, y).red < 80;
            darkRows += dark;
        }
        EXPECT_GT(darkRows, 18);
        dialog->close();
    }
}

TEST(Dialogs, KeysAnswerTheBox)
{
    struct Case {
        DialogButtons buttons;
        unsigned char key;
        DialogAnswer answer;
    };
    const Case cases[] = {
        {DialogButtons::YesNo, VKEY_RETURN, DialogAnswer::Yes},
        {DialogButtons::YesNo, VKEY_ESCAPE, DialogAnswer::No},
        {DialogButtons::Ok, VKEY_ESCAPE, DialogAnswer::Ok},
    };
    for (const Case& c : cases) {
        auto dialog = new DialogFrame("Sure?", c.buttons, DialogIcon::Question);
        VstKeyCode key;
        key.virt = c.key;
        dialog->onKeyDown(key);
        EXPECT_TRUE(dialog->answered());
        EXPECT_EQ(dialog->answer(), c.answer);
        dialog->forget();
    }
}

TEST_F(X11Frame, YesNoBoxAnsweredByAClick)
{
    DialogServiceScope scope;
    const std::string text = "Download all presets of Nekobi again?";
    for (DialogAnswer wanted : {DialogAnswer::Yes, DialogAnswer::No}) {
        DialogAnswerer user(server.display(), "Kel question", text, DialogButtons::YesNo, {wanted});
        DialogAnswer answer = messageBox(text, "Kel question", DialogButtons::YesNo, DialogIcon::Question);
        EXPECT_EQ(user.finish(), 1u) << user.problem();
        EXPECT_EQ(answer, wanted);
    }
}

// Two boxes open, each asked on a thread of its own for another owner: the
// questions of one owner taken down, its box goes and its thread gets the
// safe answer, also for a question it asks after; the other owner's box
// stays until answered.
TEST_F(X11Frame, TakenDownQuestionsTakeTheSafeAnswerAndLeaveOtherOwnersBoxes)
{
    DialogServiceScope scope;
    XClient user(server.display());
    const int keeping = 0;
    const int leaving = 0;
    std::vector<DialogAnswer> kept, left;
    std::thread keeper([&] {
        const DialogOwner owner(&keeping);
        kept.push_back(messageBox("Keep the preset?", "Kel keep", DialogButtons::YesNo, DialogIcon::Question));
    });
    EXPECT_NE(user.waitForWindow("Kel keep"), 0ul);
    std::thread leaver([&] {
        const DialogOwner owner(&leaving);
        left.push_back(messageBox("Blacklist it?", "Kel leave", DialogButtons::YesNo, DialogIcon::Warning));
        left.push_back(messageBox("Blacklist the next?", "Kel leave", DialogButtons::YesNo, DialogIcon::Warning));
    });
    EXPECT_NE(user.waitForWindow("Kel leave"), 0ul);

    takeDownQuestions(&leaving);
    leaver.join();
    EXPECT_EQ(left, (std::vector<DialogAnswer>{DialogAnswer::No, DialogAnswer::No}));
    XSync(user.get(), False);
    EXPECT_EQ(findViewableWindow(user.get(), "Kel leave"), 0ul);
    EXPECT_NE(findViewableWindow(user.get(), "Kel keep"), 0ul);

    DialogAnswerer person(server.display(), "Kel keep", "Keep the preset?", DialogButtons::YesNo, {DialogAnswer::Yes});
    keeper.join();
    EXPECT_EQ(person.finish(), 1u) << person.problem();
    EXPECT_EQ(kept, std::vector<DialogAnswer>{DialogAnswer::Yes});
}

TEST(Choosers, ScriptedChoicesAndCancelsKeepWhatWasThere)
{
    auto scripted = std::make_shared<ScriptedChooserService>(
        std::vector<std::string>{"/home/u/vst", "", "/home/u/a.fxp"});
    auto previous = installChooserService(scripted);
    std::string folder = "/old/folder";
    std::string file = "/old/file.fxp";
    EXPECT_TRUE(choosers().chooseFolder("Please locate VST plugins directory", folder));
    EXPECT_EQ(folder, "/home/u/vst");
    EXPECT_FALSE(choosers().chooseFile("Import", {"*.fxp"}, file));
    EXPECT_EQ(file, "/old/file.fxp");
    EXPECT_TRUE(choosers().chooseFile("Import", {"*.fxp"}, file));
    EXPECT_EQ(file, "/home/u/a.fxp");
    EXPECT_FALSE(choosers().chooseFolder("again", folder)) << "an exhausted script cancels";
    EXPECT_EQ(folder, "/home/u/vst");
    EXPECT_EQ(scripted->prompts().size(), 4u);
    installChooserService(previous);

    // The default one without a display cancels, and changes nothing.
    DisplayScope noDisplay(nullptr);
    EXPECT_FALSE(choosers().chooseFolder("Please locate VST plugins directory", folder));
    EXPECT_EQ(folder, "/home/u/vst");
}
