// Entry of kel-updater.
#include "platform/os/MemoryPolicy.h"
#include "updater/ServerUpdater.h"

#include <Poco/Exception.h>

#include <iostream>
#include <vector>

int main(int argc, char** argv)
{
    // Before any thread exists, so that only the waiting main thread takes
    // the termination signals.
    ServerUpdater::blockTerminationSignals();
    Vantor::os::keepFreedMemoryForReuse();
    try {
        std::vector<std::string> arguments = ServerUpdater::normaliseArguments(argc, argv);
        // An argv-style view of the strings: the pointers lead into arguments, which must stay
        // unchanged and alive until run returns. The closing null is not part of the count passed
        // to run.
        std::vector<char*> pointers;
        for (auto& argument : arguments)
            pointers.push_back(&argument[0]);
        pointers.push_back(nullptr);
        // Constructed inside the try block, so that an exception from the constructor also ends in
        // exit code 70.
        ServerUpdater updater;
        return updater.run(static_cast<int>(arguments.size()), pointers.data());
    } catch (Poco::Exception& e) {
        std::cerr << e.displayText() << std::endl;
    } catch (std::exception& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cerr << "kel-updater: start-up failed" << std::endl;
    }
    return ServerUpdater::startupFailed;
}
