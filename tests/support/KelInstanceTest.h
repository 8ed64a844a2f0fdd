// A test fixture around one Kel instance built in this process: a fresh home
// with the base database, the recording host, the instance's effect record
// and object, and the dispatcher as a call. The instance is closed (effClose)
// after the test unless the test closed it and cleared effect.
#pragma once

#include "plugin/PresetBrowserVsti.h"
#include "support/PluginHome.h"

#include <gtest/gtest.h>

class KelInstanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        effect = home.createInstance(host);
        ASSERT_NE(effect, nullptr);
        kel = PluginHome::instance(effect);
    }
    void TearDown() override
    {
        if (effect)
            PluginHome::close(effect);
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    PluginHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
};
