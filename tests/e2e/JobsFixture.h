// What the end-to-end tests of the jobs share: the built ZELComms run
// unattended and without a display, in a temporary machine folder, against
// the simulator's order host (a mailbox folder of batches) and hostfile
// host, checked through the simulator's transcript, the files on disk, the
// event log, standard error and the exit status.
#pragma once

#include "TestBytes.h"
#include "E2EEnvironment.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "SimTranscript.h"
#include "StartedProgram.h"
#include "StoredZip.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace jobse2e {

namespace fs = std::filesystem;
using testsupport::BinPath;
using testsupport::Exists;
using testsupport::Padded;
using testsupport::ReadFile;
using testsupport::Started;
using testsupport::WithCrLf;
using testsupport::WriteFile;

const std::string kOrderHost = "5551234 connect host=order id=ZEL01 password=SECRET";

inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    std::sort(names.begin(), names.end());
    return names;
}

inline int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The UUCP lock file of a device, as minicom names it: /dev/pts/7 has /run/lock/LCK..pts_7.
inline std::string LockFileOf(const std::string& device)
{
    std::string name = device.substr(std::string("/dev/").size());
    std::replace(name.begin(), name.end(), '/', '_');
    return "/run/lock/LCK.." + name;
}

class JobsE2E : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string transcript = prefix.Root() + "/transcript.txt";
    std::string mailbox = prefix.Root() + "/mailbox";
    std::string import = prefix.DriveC() + "/IMPORT";
    std::string archive = prefix.DriveC() + "/ARCHIVE";
    std::string logFile = prefix.DriveC() + "/ZELComms_msg.log";
    std::string sample = ReadFile(ZELSIM_SAMPLES_DIR "/elecinvc");
    std::optional<zelsim::SimProcess> sim;
    std::string program = BinPath("ZELComms");  // another copy may stand beside stand-ins for linend or unzip
    testsupport::NoDisplay noDisplay;

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };

    JobsE2E()
    {
        testsupport::MakeFolders(mailbox);
        testsupport::MakeFolders(import);
    }
    ~JobsE2E() override
    {
        sim.reset();
        // What the line carried, for the failure's reader.
        if (HasFailure() && Exists(transcript)) {
            const std::string text = ReadFile(transcript);
            std::cerr << "-- the simulator's transcript (its last 20000 bytes):\n"
                      << text.substr(text.size() > 20000 ? text.size() - 20000 : 0) << "\n";
        }
    }

    // The simulator on COM1 with these phone-book entries, paced at its default 38,400 bit/s.
    void StartSim(const std::vector<std::string>& entries)
    {
        sim.emplace(BinPath("zelsim"), testsupport::SimArgsOnCom1(transcript, entries));
    }
    void StartSim(const std::string& entry) { StartSim(std::vector<std::string>{entry}); }

    Run ZELComms(const std::vector<std::string>& job)
    {
        std::vector<std::string> args = {"/U", "/MP:1"};
        args.insert(args.end(), job.begin(), job.end());
        Started zel(program, args);
        Run run;
        run.status = zel.Wait(120000);
        run.out = zel.out;
        run.err = zel.err;
        return run;
    }

    Run Invoices(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> job = {"/INVOICE", "/MN:5551234", "/CN:zel01", "/CP:secret",
                                        "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"};
        job.insert(job.end(), more.begin(), more.end());
        return ZELComms(job);
    }

    std::string ProgramBytes() const { return zelsim::JoinedBytes(zelsim::ReadTranscript(transcript), "program"); }

    // The event log's records (lines after its header); none is written by
    // an unattended run's call script.
    int LogRecords() const { return Exists(logFile) ? Occurrences(ReadFile(logFile), "\r\n") - 1 : 0; }
};

const std::string kDirLine = "$$DIR ID=ZEL01 BATCHID=elecinvc FLAGS=!T\r";
const std::string kRequestLine = "$$REQUEST ID=ZEL01 BATCHID=elecinvc\r";
const std::string kLogon = "ATE0V1\rATE0\rATDT5551234\r\rZEL01\rSECRET\rsetx\r";
const std::vector<std::string> kInvoiceFiles = {"10231.inv", "10232.inv", "10245.inv", "12INV.inv"};


}  // namespace jobse2e
