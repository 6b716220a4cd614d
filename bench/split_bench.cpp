// split_bench: runs SplitInvoices once, for bench/split_vs_awk.sh, in the
// machine folder that TARQ_PREFIX names. Usage:
//   split_bench <received file> <import folder> <archive folder>
// (Windows paths, folders ending in "\"). Prints the wall seconds the split
// took, the process's processor seconds (user and system) and its peak
// resident memory in KB: "<seconds> <cpu seconds> <kb>".
#include "CallSettings.h"
#include "SplitInvoices.h"
#include "SuiteSettings.h"
#include "error.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: split_bench <received file> <import folder> <archive folder>\n");
        return 2;
    }
    TCommon::Tarq.sFilesDrv = "C:";
    modZELComms::CallSettings settings;
    settings.ImportPath = argv[2];
    settings.ArchivePath = argv[3];
    modZELComms::StoreSettings(settings);

    std::string path = argv[1];
    const auto start = std::chrono::steady_clock::now();
    try {
        frmZELComms::SplitInvoices(path);
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "split_bench: %s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.3f %.3f %ld\n", took.count(), cpu, usage.ru_maxrss);
    return 0;
}
