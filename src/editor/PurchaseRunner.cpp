// The store panel's purchase thread.
#include "editor/PurchaseRunner.h"

#include "platform/gui/GuiQueue.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <exception>
#include <string>

PurchaseRunner::~PurchaseRunner()
{
    // The purchase thread posts its end notice as one of its last steps, so it must be joined
    // before the discard; the other way round a notice could outlive the runner.
    wait();
    Vantor::gui::GuiQueue::instance().discard(this);
}

void PurchaseRunner::wait()
{
    if (thread.joinable())
        thread.join();
}

bool PurchaseRunner::start(std::function<void()> work)
{
    // Tests and claims the flag in one atomic step.
    if (running.exchange(true))
        return false;
    // The thread before has ended its work; its end is a moment away.
    wait();
    // Assigning over a still joinable std::thread would terminate the program, hence the join
    // before.
    thread = std::thread([this, work = std::move(work)] {
        try {
            work();
        } catch (const Poco::Exception& e) {
            Poco::Logger::get("Kel").error("*** PurchaseRunner: " + e.displayText());
        } catch (const std::exception& e) {
            Poco::Logger::get("Kel").error(std::string("*** PurchaseRunner: ") + e.what());
        }
        Vantor::gui::GuiQueue::instance().post(
            [this] {
                // The listener is looked up when the notice runs, not when it is posted.
                if (listener)
                    listener->purchaseEnded();
            },
            this);
        running = false;
    });
    return true;
}
