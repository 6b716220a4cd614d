// Taking up what an earlier run left: the invoice batch and the purchase order.
#include "Recovery.h"

#include "CallReport.h"
#include "CallSettings.h"
#include "ProcessBatch.h"
#include "SplitInvoices.h"
#include "TMisc.h"
#include "ascii.h"
#include "datafile.h"

#include <optional>
#include <string_view>

namespace frmZELComms {

namespace {

// A path counts as a file when FileLength gives it a length.
bool IsFile(const std::string& path) { return platform::FileLength(path).has_value(); }

// substr clips at the text's end, so a text shorter than head compares unequal and nothing throws.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

bool EndsWith(std::string_view text, std::string_view tail)
{
    // The size test comes first so that the start position cannot wrap below zero.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The files only a run in progress needs: a partial download of the batch,
// linend's hidden output (".linend-XXXXXX"), the split's hidden invoices
// (".10231.inv.part") and its record being rewritten.
bool IsTemporary(const std::string& name, const std::string& batchName)
{
    const std::string lower = platform::LowerAscii(name);
    const std::string batch = platform::LowerAscii(batchName);
    // ".linend-" has 8 characters, so a length of 14 leaves exactly six after it, as in
    // ".linend-XXXXXX"; the other names match in any letter case, since both sides are lowered.
    return (StartsWith(lower, ".linend-") && lower.size() == 14) ||
           (StartsWith(lower, ".") && EndsWith(lower, ".inv.part")) || lower == batch + ".tmp.part" ||
           lower == batch + ".split.new";
}

// Returns how many temporary files it deleted.
int RemoveTemporaries(std::string& localFile)
{
    const std::string folder = TMisc::FolderFromPath(localFile);
    const std::string batchName = TMisc::FileNameFromPath(localFile);
    // For a bare file name the folder is "." and names are deleted as they stand; otherwise the
    // folder is put before each name, so it must end with its separator.
    const std::string prefix = folder == "." ? "" : folder;
    int removed = 0;
    for (const std::string& name : platform::FileNamesIn(folder))
        if (IsTemporary(name, batchName) && platform::RemoveFile(prefix + name))
            ++removed;
    return removed;
}

// Invoices(1) gives "1 invoice"; Invoices(0) gives "0 invoices" and Invoices(3) gives "3
// invoices".
std::string Invoices(int32_t n) { return std::to_string(n) + (n == 1 ? " invoice" : " invoices"); }

}  // namespace

bool RecoverInvoiceBatch(Form& form, std::string localFile)
{
    // Temporaries go first, so that a partial download or a hidden split file left by a kill is
    // gone before the batch's state is read.
    if (const int removed = RemoveTemporaries(localFile); removed > 0) {
        form.txtCommand().SetText("Removed " + std::to_string(removed) + " temporary files left by an earlier run");
        form.txtCommand().Refresh();
    }
    // When both the raw download and localFile exist, the raw download decides: the batch starts
    // over from conversion.
    const bool raw = IsFile(localFile + ".tmp");
    if (!raw && !IsFile(localFile)) {
        // A record whose batch was archived before the record could go.
        platform::RemoveFile(SplitRecordPath(localFile));
        return true;
    }
    // A large batch takes a while to convert and split.
    form.txtCommand().SetText("Completing the batch " + localFile + " left by an earlier run...");
    form.txtCommand().Refresh();
    int32_t invoices = 0;
    // A converted file without a raw download goes on from the split, after the invoices its
    // progress record lists.
    const std::optional<BatchStop> stop =
        raw ? ProcessRawDownload(localFile, invoices) : ProcessConverted(localFile, invoices);
    if (stop) {
        form.NoteFileLeftBehind();
        ReportCallFailure(form, "The batch " + localFile +
                                    " that an earlier run left could not be completed, so no call was made: " +
                                    stop->message);
        // False keeps this run from calling, since a new batch would need the same names.
        return false;
    }
    ReportNote(form, "Recovered " + Invoices(invoices) + " from an earlier run of " + localFile);
    return true;
}

std::string SentOrderPath(const std::string& orderFile) { return orderFile + ".sent"; }

std::string UnconfirmedOrderPath(const std::string& orderFile) { return orderFile + ".unconfirmed"; }

std::string UnconfirmedOrderMessage(const std::string& orderFile)
{
    return "Purchase order " + orderFile +
           " may have reached the host: every block was acknowledged but not the end of the file. It is kept as " +
           UnconfirmedOrderPath(orderFile) +
           " and never sent again; ask the host whether it holds the order, then move that file away. "
           "No purchase order is sent until then";
}

bool RecoverOrder(Form& form, const std::string& orderFile)
{
    std::string sent = SentOrderPath(orderFile);
    // A ".sent" file is an order whose end the host acknowledged; it is archived under the order's
    // own name, not under the ".sent" name.
    if (IsFile(sent)) {
        std::string archive = modZELComms::Settings().ArchivePath;
        std::string order = orderFile;
        const std::string name = TMisc::FileNameFromPath(order);
        int32_t naming = 0;
        if (TMisc::ArchiveFileAs(sent, archive, naming, name) != TMisc::kArchived) {
            form.NoteFileLeftBehind();
            ReportCallFailure(form, "Purchase order " + orderFile + " was sent but could not be archived: it is kept as " +
                                        sent + ", and no purchase order is sent until it has been archived");
            return false;
        }
        ReportNote(form, "Archived purchase order " + orderFile + ", sent by an earlier run");
    }
    // This is checked even after a successful archive: an unconfirmed order blocks the call
    // whatever became of a sent one.
    if (IsFile(UnconfirmedOrderPath(orderFile))) {
        form.NoteFileLeftBehind();
        ReportCallFailure(form, UnconfirmedOrderMessage(orderFile));
        return false;
    }
    // Nothing is left over, so the purchase-order call may be made.
    return true;
}

}  // namespace frmZELComms
