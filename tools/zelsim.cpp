// zelsim: the modem simulator as a program. Reads its settings from the
// command line (and config files), opens the line, prints the device path on
// one line when ready, and runs until SIGTERM or SIGINT (or its call limit or
// lifetime); the link it made is removed on the way out.
//
// Exit status: 0 after a stop, 1 when the line cannot be set up, 2 for bad settings.
#include "SimConfig.h"
#include "Simulator.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

std::atomic<zelsim::Simulator*> running{nullptr};

extern "C" void OnStopSignal(int)
{
    if (zelsim::Simulator* simulator = running.load())
        simulator->RequestStop();
}

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(zelsim::UsageText().c_str(), stdout);
            return 0;
        }
    }
    zelsim::SimConfig config;
    try {
        zelsim::ParseCommandLine(config, args);
    } catch (const zelsim::ConfigError& e) {
        std::fprintf(stderr, "zelsim: %s\n", e.what());
        return 2;
    }
    try {
        zelsim::Simulator simulator(config);
        running = &simulator;
        CatchStopSignals();
        simulator.Open();
        std::printf("%s\n", simulator.DevicePath().c_str());
        std::fflush(stdout);
        const int status = simulator.Run();
        running = nullptr;
        return status;
    } catch (const std::exception& e) {
        running = nullptr;
        std::fprintf(stderr, "zelsim: %s\n", e.what());
        return 1;
    }
}
