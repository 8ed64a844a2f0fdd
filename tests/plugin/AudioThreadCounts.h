// What one thread does while a Scope of an AudioThreadCounts lives on it:
// the allocations (every malloc and operator new, through the sanitizer's
// allocation hook, or a counting operator new in a build without one), the
// calls into SQLite that run statements, and the calls that open, read or
// write files. The SQLite and file calls are counted by functions of this
// test program that stand in front of the libraries' own (which they call):
// the calls of Kel and of every library it uses reach them, those the C
// library makes inside itself do not.
//
//   AudioThreadCounts counts;
//   {
//       const AudioThreadCounts::Scope audio(counts);
//       effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0);
//   }
//   EXPECT_EQ(counts.text(), "0 allocations, 0 database calls, 0 file calls");
#pragma once

#include <string>

struct AudioThreadCounts {
    long allocations = 0;
    long databaseCalls = 0;
    long fileCalls = 0;

    std::string text() const;

    // Counts into counts what the calling thread does while it lives.
    class Scope {
    public:
        explicit Scope(AudioThreadCounts& counts);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        AudioThreadCounts* outer;
    };
};
