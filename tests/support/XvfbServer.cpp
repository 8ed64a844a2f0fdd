// Xvfb started as a child process; it writes its display number to a pipe
// once it accepts connections.
#include "XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(int width, int height, const std::vector<std::string>& extra)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("XvfbServer: pipe failed");
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> words{"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", screen};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(&word[0]);
    arguments.push_back(nullptr);
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("XvfbServer: fork failed");
    if (pid == 0) {
        close(fds[0]);
        // The server goes when the test program goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, STDOUT_FILENO);
        execvp("Xvfb", arguments.data());
        _exit(127);
    }
    close(fds[1]);
    // The number ends with a line feed; the read ends early if Xvfb dies.
    std::string number;
    char c;
    for (;;) {
        ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
        throw std::runtime_error("XvfbServer: Xvfb did not start");
    }
    name = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}
