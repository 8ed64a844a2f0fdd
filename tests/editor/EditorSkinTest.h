// An off-screen frame of the editor's size (1001 x 700) over the default skin
// as kel-setup lays it out, written fresh for each test.
#pragma once

#include "DefaultSkin.h"
#include "support/SkinnedFrameTest.h"

class EditorSkinTest : public SkinnedFrameTest {
protected:
    EditorSkinTest() : SkinnedFrameTest("", 1001, 700) {}
    void SetUp() override
    {
        SkinnedFrameTest::SetUp();
        std::string error;
        ASSERT_TRUE(DefaultSkin::write(skin->path(), error)) << error;
    }
};
