// linend: converts line endings of one file into another.
#include "modLinend.h"
#include "program.h"

#include <exception>
#include <cstdio>

int main(int argc, char** argv)
{
    platform::OpenMissingStandardStreams();
    try {
        return modLinend::Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "linend: %s\n", e.what());
        return 1;
    }
}
