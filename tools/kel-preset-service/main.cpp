// kel-preset-service --port P --data D [--demo] [--strict]: runs the stand-in
// preset service on 127.0.0.1:P with its catalogue and keys in folder D until
// SIGINT or SIGTERM. The service's public key is written to D/service-public.pem;
// install it as a client's "server.pem" (kel-setup --server-key does).
// --demo fills an empty catalogue with the demo catalogue; --strict refuses
// a command whose members are out of the order of its request text.
//
// Standard output, for scripts: an optional "demo catalogue ..." line, then
// "listening  URL", "port       P" and, last, "public key PATH" once the
// service accepts requests.
#include "kel-preset-service/KelDemoCatalogue.h"
#include "kel-preset-service/KelPresetService.h"

#include <Poco/AutoPtr.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: kel-preset-service --port PORT --data FOLDER [--demo] [--strict]\n"
                 "  Serves the stand-in preset service at http://127.0.0.1:PORT/kellistener\n"
                 "  (PORT 0: a free port, printed on start).\n"
                 "  FOLDER keeps its catalogue and key pair (made on first start).\n"
                 "  --demo    fill an empty catalogue with the demo catalogue.\n"
                 "  --strict  refuse a command whose members are out of its request text's order.\n");
}

} // namespace

int main(int argc, char** argv)
{
    long port = -1;
    std::string data;
    bool demo = false;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end || port < 0 || port > 65535) {
                usage();
                return 64;
            }
        } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
        } else if (std::strcmp(argv[i], "--strict") == 0) {
            strict = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 64;
        }
    }
    if (port < 0 || data.empty()) {
        usage();
        return 64;
    }

    Poco::Logger::root().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::ConsoleChannel));
    Poco::Logger::get("KelPresetService").setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::ConsoleChannel));

    // The signals are taken synchronously below; the server's threads
    // inherit the mask and never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A client that goes away mid-reply must not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        KelPresetService service(data);
        service.setStrict(strict);
        if (demo) {
            const KelDemoCatalogue::Counts counts = KelDemoCatalogue::counts();
            switch (KelDemoCatalogue::fill(service)) {
            case KelDemoCatalogue::Outcome::filled:
                std::printf("demo catalogue: %d synths, %d presets, %d tags, %d sets, %d asset of %d chunks\n",
                            counts.synths, counts.presets, counts.tags, counts.sets, counts.assets,
                            counts.assetChunks);
                break;
            case KelDemoCatalogue::Outcome::notEmpty:
                std::printf("demo catalogue: not added, the catalogue holds data already\n");
                break;
            case KelDemoCatalogue::Outcome::failed:
                std::fprintf(stderr, "kel-preset-service: cannot fill the demo catalogue\n");
                return 70;
            }
        }
        service.start(static_cast<Poco::UInt16>(port));
        std::printf("listening  %s\nport       %u\npublic key %s\n", service.listenerURL().c_str(),
                    static_cast<unsigned>(service.port()), service.publicKeyPath().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        service.stop();
    } catch (Poco::Exception& e) {
        std::fprintf(stderr, "kel-preset-service: %s\n", e.displayText().c_str());
        return 70;
    } catch (std::exception& e) {
        std::fprintf(stderr, "kel-preset-service: %s\n", e.what());
        return 70;
    }
    return 0;
}
