// The leak check at the end of the project's programs, which load libraries
// with thread-local data (Kel.so, the plug-ins it hosts): a process whose
// library's dynamic TLS block starts 16 bytes past a page boundary ends with
// the check done, not with its tracer crashed, and a leak in such a process
// is still reported. Only a build with AddressSanitizer has the check.
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)

TEST(SanitizerDefaults, TheLeakCheckSurvivesATlsBlockAtAPageEdgeAndStillFindsLeaks)
{
    const std::string folder = std::string(KEL_TEST_BINARY_DIR) + "/tlsedge/";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool leaks;
    } cases[] = {
        {"no leak", {folder + "kel_tls_block.so"}, false},
        {"a leak", {folder + "kel_tls_block.so", "leak"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = ProgramRun::start(folder + "kel_tls_edge", c.arguments);
        EXPECT_NE(run.output.find("page offset 16\n"), std::string::npos) << run.output << run.errors;
        EXPECT_EQ(run.errors.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << run.errors;
        if (c.leaks) {
            EXPECT_NE(run.code, 0);
            EXPECT_NE(run.errors.find("Direct leak of 77 byte(s) in 1 object(s)"), std::string::npos) << run.errors;
        } else {
            EXPECT_EQ(run.code, 0) << run.errors;
        }
    }
}

#endif
