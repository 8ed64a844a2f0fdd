// The files written in some folders (in place, or renamed over), in the
// order of their writes: one inotify queue over all the folders, for tests
// that check what a program wrote before what, from outside it.
//
//   WriteOrder writes({home.db().folder(), desktopFolder});
//   ... run the program ...
//   writes.take({"kel.properties", "chooser.calls"});   // {"chooser.calls", "kel.properties"}
#pragma once

#include <set>
#include <string>
#include <vector>

class WriteOrder {
public:
    // Throws std::runtime_error when a folder cannot be watched.
    explicit WriteOrder(const std::vector<std::string>& folders);
    ~WriteOrder();
    WriteOrder(const WriteOrder&) = delete;
    WriteOrder& operator=(const WriteOrder&) = delete;

    // The names written since the last call, of those asked about only.
    std::vector<std::string> take(const std::set<std::string>& asked);

private:
    int descriptor;
};
