// An Xvfb X server of the test's own, on a display number the server picks
// itself (-displayfd), so that tests run in parallel and on machines without
// a display. It listens on no TCP port and stops with the object.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

class XvfbServer {
public:
    // Starts "Xvfb -displayfd … -nolisten tcp -screen 0 WxHx24" (and the
    // extra arguments, e.g. {"-extension", "XTEST"} to leave one out) and
    // waits until it has said which display it serves. Throws
    // std::runtime_error when it cannot start.
    XvfbServer(int width = 800, int height = 600, const std::vector<std::string>& extra = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    const std::string& display() const { return name; }

private:
    pid_t pid = -1;
    std::string name;
};
