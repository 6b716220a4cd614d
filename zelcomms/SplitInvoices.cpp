// SplitInvoices: one ".inv" file per invoice of a received invoice file.
//
// The host's invoice file is a run of records, one a line, told apart by a
// two-letter tag. TH (transmission header) and FH (file header, positions
// 3-22 naming the file type) are remembered and head every invoice file
// written after them. In a file of type "INVOICING", an FD line longer than
// 20 characters whose positions 14-18 read "00000" begins an invoice whose
// number stands in positions 3-7; a TT line ends it. Everything else is
// copied into the invoice being written, if any.
//
// Exactly once. The back office imports every ".inv" file it finds and
// removes it, so an invoice is written under a hidden name of its own
// (".10231.inv.part") and renamed to its ".inv" name only when whole. Each
// one put in place is then added to the batch's progress record (the
// batch's name + ".split", one invoice file name a line). A split that was
// cut short (a kill, a full disk) starts again from the top, writes no
// invoice the record already lists, and goes on from the first it does not:
// only the invoice renamed at the instant of the cut can arrive twice. The
// record goes once the batch has been archived.
#include "SplitInvoices.h"

#include "CallSettings.h"
#include "EventLog.h"
#include "FileUtils.h"
#include "TMisc.h"
#include "TextLines.h"
#include "ascii.h"
#include "datafile.h"
#include "error.h"
#include "files.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace frmZELComms {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kWriteBlock = 64 * 1024;
// The XMODEM sender pads its last block with this byte; a run of it after
// the file's last line end is padding, not a line.
constexpr char kFiller = 26;

// An invoice file being written under a hidden name beside its own, its
// lines gathered into blocks; closing it puts it in place under its name.
class InvoiceFile {
public:
    InvoiceFile(const std::string& folder, const std::string& name)
        : path_(folder + name), partPath_(folder + "." + name + ".part"), file_(partPath_) {}

    void Write(std::string_view bytes)
    {
        pending_.append(bytes);
        if (pending_.size() >= kWriteBlock)
            Flush();
    }
    void WriteRepeated(char c, size_t count)
    {
        while (count > 0) {
            const size_t n = std::min(count, kWriteBlock);
            pending_.append(n, c);
            count -= n;
            if (pending_.size() >= kWriteBlock)
                Flush();
        }
    }
    // The whole invoice takes its name, replacing a file of that name.
    void Close()
    {
        Flush();
        file_.Close();
        platform::RenameFile(partPath_, path_);
    }
    // Gives up the file after a failure: a half invoice never takes its name.
    void Discard() noexcept
    {
        pending_.clear();
        try {
            file_.Close();
        } catch (const platform::Error&) {
        }
        platform::RemoveFile(partPath_);
    }

private:
    void Flush()
    {
        file_.Write(pending_);
        pending_.clear();
    }

    const std::string path_;
    const std::string partPath_;
    platform::OutputFile file_;
    std::string pending_;
};

// The progress record of a split: the names of the invoice files put in
// place so far, one a line, in the order of the batch.
class SplitRecord {
public:
    explicit SplitRecord(const std::string& path) : path_(path) { ReadDone(); }

    const std::vector<std::string>& Done() const { return done_; }

    // Adds an invoice file that has just been put in place.
    void Add(const std::string& name)
    {
        if (!file_)
            file_.emplace(path_);
        file_->Write(name + "\n");
    }
    void Close()
    {
        if (file_)
            file_->Close();
    }

private:
    // A line cut short by a full disk is not a name: the record is written
    // again without it.
    void ReadDone()
    {
        if (!platform::FileLength(path_))
            return;
        platform::InputFile in(path_);
        std::string text = in.Read(static_cast<size_t>(in.Length()));
        in.Close();
        const size_t whole = text.rfind('\n') + 1;  // 0 when there is no line end
        if (whole != text.size()) {
            text.resize(whole);
            const std::string rewritten = path_ + ".new";
            platform::OutputFile out(rewritten);
            out.Write(text);
            out.Close();
            platform::RenameFile(rewritten, path_);
        }
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            done_.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }

    const std::string path_;
    std::vector<std::string> done_;
    std::optional<platform::AppendFile> file_;
};

std::string_view Mid(std::string_view text, size_t start, size_t length)
{
    return start < text.size() ? text.substr(start, length) : std::string_view();
}

std::string_view TrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view TrimTrailingBlanks(std::string_view text)
{
    const size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The file name for the invoice an FD line begins: positions 3-7 without
// blanks at either end, "INV" appended when fewer than 3 characters remain.
// The number comes from the host: every character that a file name cannot
// hold (a separator or a drive colon among them) becomes "_", so the name
// always stays inside the import folder.
std::string InvoiceFileName(std::string_view fdLine)
{
    std::string number(TrimBlanks(Mid(fdLine, 2, 5)));
    for (char& c : number) {
        if (static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    if (number.size() < 3)
        number += "INV";
    return number + ".inv";
}

enum class Tag { kTH, kFH, kInvoiceStart, kTT, kOther };

// The state of one split: the latest TH and FH lines, the file type, the
// invoice file being written, what the current line turned out to be, and
// how many invoices the record says were put in place before.
class Splitter {
public:
    Splitter(std::string importPath, SplitRecord& record) : importPath_(std::move(importPath)), record_(record) {}

    // Invoice files this split put in place.
    int32_t Written() const { return written_; }

    void Take(const TextLines::Piece& piece)
    {
        if (piece.first)
            BeginLine(piece.bytes);
        else if (tag_ == Tag::kTH)
            thLine_.append(piece.bytes);
        else if (tag_ == Tag::kFH)
            fhLine_.append(piece.bytes);
        if (invoice_)
            Copy(piece.bytes);
        if (piece.last && invoice_)
            EndCopiedLine(piece.terminated);
    }

    void Finish() { CloseInvoice(); }

    // After a failure: the invoice being written is incomplete.
    void Abandon() noexcept
    {
        if (invoice_)
            invoice_->Discard();
        invoice_.reset();
    }

private:
    // Acts on a line's tag; `head` is the whole line or a long start of it.
    void BeginLine(std::string_view head)
    {
        tag_ = TagOf(head);
        onlyFiller_ = true;
        heldFiller_ = 0;
        switch (tag_) {
        case Tag::kTH:
            thLine_.assign(head);
            break;
        case Tag::kFH:
            fhLine_.assign(head);
            fileType_ = platform::UpperAscii(TrimTrailingBlanks(Mid(head, 2, 20)));
            break;
        case Tag::kInvoiceStart:
            CloseInvoice();
            invoiceName_ = InvoiceFileName(head);
            if (AlreadyInPlace(invoiceName_))
                break;
            invoice_.emplace(importPath_, invoiceName_);
            invoice_->Write(thLine_);
            invoice_->Write(kLineEnd);
            invoice_->Write(fhLine_);
            invoice_->Write(kLineEnd);
            break;
        case Tag::kTT:
            CloseInvoice();
            break;
        case Tag::kOther:
            break;
        }
    }

    Tag TagOf(std::string_view head) const
    {
        const std::string_view tag = head.substr(0, std::min<size_t>(2, head.size()));
        if (tag == "TH")
            return Tag::kTH;
        if (tag == "FH")
            return Tag::kFH;
        if (tag == "TT")
            return Tag::kTT;
        if (tag == "FD" && fileType_ == "INVOICING" && head.size() > 20 && Mid(head, 13, 5) == "00000")
            return Tag::kInvoiceStart;
        return Tag::kOther;
    }

    // Copies part of the current line. A line that is nothing but filler so
    // far is held back as a count until we know it is not the padding.
    void Copy(std::string_view bytes)
    {
        if (onlyFiller_ && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == kFiller; })) {
            heldFiller_ += bytes.size();
            return;
        }
        onlyFiller_ = false;
        ReleaseFiller();
        invoice_->Write(bytes);
    }

    // Ends the copied line, unless it is the padding: filler alone, after
    // the last line end.
    void EndCopiedLine(bool terminated)
    {
        if (!terminated && onlyFiller_ && heldFiller_ > 0)
            return;
        ReleaseFiller();
        invoice_->Write(kLineEnd);
    }

    void ReleaseFiller()
    {
        invoice_->WriteRepeated(kFiller, heldFiller_);
        heldFiller_ = 0;
    }

    // True for an invoice that an earlier split of this batch put in place.
    // The record must name the invoices of this batch, in its order: any
    // other record would make the split skip invoices it never wrote.
    bool AlreadyInPlace(const std::string& name)
    {
        const size_t index = started_++;
        const std::vector<std::string>& done = record_.Done();
        if (index >= done.size())
            return false;
        if (done[index] != name)
            throw platform::Error(platform::kErrorInvalidData,
                                  "its progress record lists " + done[index] + " where the batch holds " + name);
        return true;
    }

    void CloseInvoice()
    {
        if (!invoice_)
            return;
        invoice_->Close();
        invoice_.reset();
        record_.Add(invoiceName_);
        ++written_;
    }

    const std::string importPath_;
    SplitRecord& record_;
    size_t started_ = 0;  // invoices the batch has begun so far
    int32_t written_ = 0;
    std::string invoiceName_;
    std::string thLine_;  // a TH line never seen is written as an empty line
    std::string fhLine_;
    std::string fileType_;
    std::optional<InvoiceFile> invoice_;
    Tag tag_ = Tag::kOther;
    bool onlyFiller_ = true;
    size_t heldFiller_ = 0;
};

}  // namespace

std::string SplitRecordPath(const std::string& path) { return path + ".split"; }

int32_t SplitInvoices(std::string& path)
{
    if (!TCommon::FileExists(path)) {
        TCommon::LogEvent("Invoice File " + path + " Does not Exist", 0, "");
        return 0;
    }
    const modZELComms::CallSettings& settings = modZELComms::Settings();
    const std::string recordPath = SplitRecordPath(path);
    int32_t written = 0;
    {
        platform::InputFile input(path);
        if (input.Length() == 0) {
            input.Close();
            TCommon::LogEvent("Import File " + path + " Is Invalid", 0, "");
            platform::RemoveFile(path);
            platform::RemoveFile(recordPath);
            return 0;
        }
        SplitRecord record(recordPath);
        Splitter splitter(settings.ImportPath, record);
        TextLines lines(input);
        try {
            for (TextLines::Piece piece; lines.Next(piece);)
                splitter.Take(piece);
            splitter.Finish();
            record.Close();
        } catch (const platform::Error&) {
            // Invoices already in place stay and are in the record; the one
            // being written goes, and the error reaches the caller.
            splitter.Abandon();
            throw;
        }
        written = splitter.Written();
        input.Close();
    }
    std::string archivePath = settings.ArchivePath;
    int32_t namingMode = 0;
    if (TMisc::ArchiveFile(path, archivePath, namingMode) != TMisc::kArchived)
        throw platform::Error(platform::kErrorAccessDenied,
                              "the batch was split but could not be moved into the archive folder " + archivePath);
    platform::RemoveFile(recordPath);
    return written;
}

}  // namespace frmZELComms
