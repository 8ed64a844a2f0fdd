// An off-screen frame over a skin folder of the test's own: the frame is
// closed before the skin objects are drained.
#pragma once

#include "GuiFixtures.h"
#include "support/SkinFolder.h"

#include <memory>
#include <string>

class SkinnedFrameTest : public OffscreenFrameTest {
protected:
    explicit SkinnedFrameTest(std::string text) : skinFileText(std::move(text)) {}
    // A frame of frameWidth x frameHeight.
    SkinnedFrameTest(std::string text, int frameWidth, int frameHeight) : skinFileText(std::move(text))
    {
        width = frameWidth;
        height = frameHeight;
    }
    void SetUp() override
    {
        OffscreenFrameTest::SetUp();
        skin = std::make_unique<SkinFolder>(skinFileText);
    }
    void TearDown() override
    {
        OffscreenFrameTest::TearDown();
        skin.reset();
    }

    std::string skinFileText;
    std::unique_ptr<SkinFolder> skin;
};
