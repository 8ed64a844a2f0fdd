// The leak check off while a real instrument's editor is open, on the
// calling thread and on the window thread, which opens the editor and loads
// its OpenGL driver (the check is off per thread). A window thread stopped
// since takes its state with it.
#pragma once

#include "platform/os/window/WindowThread.h"

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

class LeakCheckOff {
public:
    LeakCheckOff()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
        Vantor::os::WindowThread::editors().call([this] {
            __lsan_disable();
            windowThread = std::this_thread::get_id();
        });
#endif
    }
    ~LeakCheckOff()
    {
#if defined(__SANITIZE_ADDRESS__)
        Vantor::os::WindowThread& thread = Vantor::os::WindowThread::editors();
        if (thread.running())
            thread.call([this] {
                if (std::this_thread::get_id() == windowThread)
                    __lsan_enable();
            });
        __lsan_enable();
#endif
    }
    LeakCheckOff(const LeakCheckOff&) = delete;
    LeakCheckOff& operator=(const LeakCheckOff&) = delete;

private:
    std::thread::id windowThread;
};
