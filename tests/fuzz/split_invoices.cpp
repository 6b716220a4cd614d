// SplitInvoices over any received file: every file it leaves is an invoice
// file in the import folder or the batch in the archive folder, whatever
// invoice numbers the host sends, and every invoice file ends with CR LF.
#include "CallSettings.h"
#include "FuzzCheck.h"
#include "FuzzMachine.h"
#include "SplitInvoices.h"
#include "TempPrefix.h"
#include "error.h"
#include "program.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fewer than two bytes, the empty text included, never counts as ending with CR LF.
bool EndsWithCrLf(const std::string& bytes) { return bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The machine lasts the whole run, so each input first empties IMPORT and ARCH and removes the
    // event log; leftovers from the previous input would otherwise be counted.
    const fuzzmachine::Machine& machine = fuzzmachine::TheMachine();
    const std::string batch(reinterpret_cast<const char*>(data), size);
    machine.Clear("IMPORT");
    machine.Clear("ARCH");
    const std::string eventLog = machine.c + "/" + platform::ProgramName() + "_msg.log";
    fs::remove(eventLog);
    modZELComms::CallSettings settings;
    settings.ImportPath = "C:\\IMPORT\\";
    settings.ArchivePath = "C:\\ARCH\\";
    modZELComms::StoreSettings(settings);
    testsupport::WriteFile(machine.c + "/IMPORT/elecinvc.txt", batch);

    std::string path = "C:\\IMPORT\\elecinvc.txt";
    int32_t written = 0;
    // Any platform::Error from the split fails the property, so no batch may make it throw.
    try {
        written = frmZELComms::SplitInvoices(path);
    } catch (const platform::Error& e) {
        FUZZ_CHECK(false, "the split failed: " + e.Description());
    }

    int32_t invoices = 0;
    bool archived = false;
    // symlink_status makes the machine folder's links count as non-files and be skipped rather
    // than followed.
    for (const auto& entry : fs::recursive_directory_iterator(machine.prefix.Root())) {
        if (!fs::is_regular_file(entry.symlink_status()))
            continue;
        const fs::path& p = entry.path();
        const std::string folder = p.parent_path().string();
        if (folder == machine.c + "/IMPORT" && p.extension() == ".inv") {
            FUZZ_CHECK(EndsWithCrLf(testsupport::ReadFile(p.string())), p.filename().string() + " does not end with CR LF");
            ++invoices;
        } else if (p.string() == machine.c + "/ARCH/elecinvc.txt") {
            FUZZ_CHECK(testsupport::ReadFile(p.string()) == batch, "the archived batch is not the batch received");
            archived = true;
        } else if (p.string() == eventLog) {
            FUZZ_CHECK(batch.empty(), "a batch that is not empty was reported");
        } else if (folder != machine.prefix.Prefix()) {  // the machine folder's own files
            FUZZ_CHECK(false, "the split left " + p.string());
        }
    }
    FUZZ_CHECK(archived == !batch.empty(), batch.empty() ? "an empty batch was archived" : "the batch was not archived");
    // The reported count bounds the invoice files from above, and a non-zero count needs at least
    // one file in the folder.
    FUZZ_CHECK(invoices <= written, std::to_string(invoices) + " invoice files, " + std::to_string(written) + " reported");
    FUZZ_CHECK(written == 0 || invoices > 0, std::to_string(written) + " reported, none in the folder");
    return 0;
}
