// What the tests of the jobs share: the line fixture (fake clock, scripted
// port as ActiveComm) over a temporary machine folder with the suite's files
// drive on C:, import and archive folders, a recording window, the scripted
// modem and host on the port, the call settings, and a recorder for the
// event log's pop-ups. Sleeps of 100 ms (the process runner's polls) last
// 1 ms of real time, so that a started program can end while the fake clock
// runs ahead.
#pragma once

#include "TestBytes.h"
#include "CallSettings.h"
#include "LineFixture.h"
#include "RecordingForm.h"
#include "ScriptedModem.h"
#include "StartUp.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace transactiontest {

struct PopUp {
    int style;
    std::string text;
    bool operator==(const PopUp&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PopUp& p) { return os << p.style << " " << p.text; }

class TransactionFixture : public testsupport::LineFixture {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    TCommon::SuiteSettings savedTarq = TCommon::Tarq;
    std::vector<PopUp> popUps;
    platform::ScopedHooks recorder{PopUpRecorder()};
    testsupport::RecordingForm form;
    testsupport::ScriptedModem host;
    modZELComms::CallSettings settings;

    TransactionFixture()
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
        testsupport::MakeFolders(c + "/ARCHIVE");
        settings.CommPortNumber = 1;
        settings.PhoneNumber = "5551234";
        settings.LogonId = "LOGON";
        settings.LogonPassword = "SECRET";
        settings.ImportPath = "C:\\IMPORT\\";
        settings.ArchivePath = "C:\\ARCHIVE\\";
        Use(settings);
        modZELComms::StoreCommandLine("");
        host.Attach(port);
        clock.onSleep = [](int64_t ms) {
            if (ms == 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    ~TransactionFixture() override
    {
        TCommon::Tarq = savedTarq;
        modZELComms::StoreSettings({});
        modZELComms::StoreCommandLine("");
    }

    void Use(const modZELComms::CallSettings& s) { modZELComms::StoreSettings(s); }

    // The names in a host folder, sorted.
    static std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    bool Shown(const Boxes::RecordingBox& box, const std::string& text) const
    {
        for (const std::string& s : box.History())
            if (s == text)
                return true;
        return false;
    }

private:
    platform::Hooks PopUpRecorder()
    {
        platform::Hooks h;
        h.messageBox = [this](int style, const std::string& text, const std::string&) {
            popUps.push_back({style, text});
            return 1;
        };
        return h;
    }
};

using testsupport::Padded;  // as a receiver stores a file

// Two invoices as the host writes them, with Unix line ends, and the files
// the split makes of them.
inline const std::string kInvoices =
    "TH HEADER\n"
    "FHINVOICING           \n"
    "FD12345ABCDEF00000 first invoice\n"
    "DL item A\n"
    "TT\n"
    "FD67890ABCDEF00000 second invoice\n"
    "DL item B\n"
    "TT\n";
inline const std::string kInvoice12345 =
    "TH HEADER\r\nFHINVOICING           \r\nFD12345ABCDEF00000 first invoice\r\nDL item A\r\n";
inline const std::string kInvoice67890 =
    "TH HEADER\r\nFHINVOICING           \r\nFD67890ABCDEF00000 second invoice\r\nDL item B\r\n";

}  // namespace transactiontest
