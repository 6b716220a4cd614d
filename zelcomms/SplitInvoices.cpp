// SplitInvoices: one ".inv" file per invoice of a received invoice file.
//
// The host's invoice file is a run of records, one a line, told apart by a
// two-letter tag. TH (transmission header) and FH (file header, positions
// 3-22 naming the file type) are remembered and head every invoice file
// written after them. In a file of type "INVOICING", an FD line longer than
// 20 characters whose positions 14-18 read "00000" begins an invoice whose
// number stands in positions 3-7; a TT line ends it. Everything else is
// copied into the invoice being written, if any.
#include "SplitInvoices.h"

#include "CallSettings.h"
#include "EventLog.h"
#include "FileUtils.h"
#include "TMisc.h"
#include "TextLines.h"
#include "ascii.h"
#include "datafile.h"
#include "error.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace frmZELComms {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kWriteBlock = 64 * 1024;
// The XMODEM sender pads its last block with this byte; a run of it after
// the file's last line end is padding, not a line.
constexpr char kFiller = 26;

// An invoice file being written; its lines are gathered into blocks.
class InvoiceFile {
public:
    explicit InvoiceFile(const std::string& path) : path_(path), file_(path) {}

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
    void Close()
    {
        Flush();
        file_.Close();
    }
    // Gives up the file after a failure: a half-written invoice would be
    // imported as if it were whole, so it is removed.
    void Discard() noexcept
    {
        pending_.clear();
        try {
            file_.Close();
        } catch (const platform::Error&) {
        }
        try {
            platform::RemoveFile(path_);
        } catch (const platform::Error&) {
        }
    }

private:
    void Flush()
    {
        file_.Write(pending_);
        pending_.clear();
    }

    const std::string path_;
    platform::OutputFile file_;
    std::string pending_;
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
// invoice file being written, and what the current line turned out to be.
class Splitter {
public:
    explicit Splitter(std::string importPath) : importPath_(std::move(importPath)) {}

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
            invoice_.emplace(importPath_ + InvoiceFileName(head));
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

    void CloseInvoice()
    {
        if (!invoice_)
            return;
        invoice_->Close();
        invoice_.reset();
    }

    const std::string importPath_;
    std::string thLine_;  // a TH line never seen is written as an empty line
    std::string fhLine_;
    std::string fileType_;
    std::optional<InvoiceFile> invoice_;
    Tag tag_ = Tag::kOther;
    bool onlyFiller_ = true;
    size_t heldFiller_ = 0;
};

}  // namespace

void SplitInvoices(std::string& path)
{
    if (!TCommon::FileExists(path)) {
        TCommon::LogEvent("Invoice File " + path + " Does not Exist", 0, "");
        return;
    }
    const modZELComms::CallSettings& settings = modZELComms::Settings();
    {
        platform::InputFile input(path);
        if (input.Length() == 0) {
            input.Close();
            TCommon::LogEvent("Import File " + path + " Is Invalid", 0, "");
            platform::RemoveFile(path);
            return;
        }
        Splitter splitter(settings.ImportPath);
        TextLines lines(input);
        try {
            for (TextLines::Piece piece; lines.Next(piece);)
                splitter.Take(piece);
            splitter.Finish();
        } catch (const platform::Error&) {
            // Invoices already closed are whole and stay; the one being
            // written goes, and the error reaches the caller.
            splitter.Abandon();
            throw;
        }
        input.Close();
    }
    std::string archivePath = settings.ArchivePath;
    int32_t namingMode = 0;
    TMisc::ArchiveFile(path, archivePath, namingMode);
}

}  // namespace frmZELComms
