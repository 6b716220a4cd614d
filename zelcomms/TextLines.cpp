// The line reader of received text files: CR or CR LF ends a line, pieces of
// at most one buffer.
#include "TextLines.h"

#include <algorithm>
#include <cstring>

namespace frmZELComms {

TextLines::TextLines(platform::InputFile& file, size_t bufferSize)
    : file_(file), buffer_(std::max(bufferSize, kMinBufferSize), '\0')
{
}

void TextLines::Fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::string more = file_.Read(buffer_.size() - end_);
    if (more.empty()) {
        eof_ = true;
        return;
    }
    std::memcpy(buffer_.data() + end_, more.data(), more.size());
    end_ += more.size();
}

bool TextLines::Next(Piece& piece)
{
    const bool first = atLineStart_;
    if (first) {
        if (begin_ == end_ && !eof_)
            Fill();
        if (begin_ == end_)
            return false;  // nothing after the last line end
        if (buffer_[begin_] == '\n')
            ++begin_;
    }
    for (;;) {
        const char* data = buffer_.data() + begin_;
        const size_t held = end_ - begin_;
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', held));
        const size_t length = cr ? static_cast<size_t>(cr - data) : held;
        // A CR is a line end once we know whether a LF follows it.
        if (cr && (length + 1 < held || eof_)) {
            const size_t endLength = (length + 1 < held && data[length + 1] == '\n') ? 2 : 1;
            piece = {std::string_view(data, length), first, true, true};
            begin_ += length + endLength;
            atLineStart_ = true;
            return true;
        }
        if (!cr && eof_) {
            piece = {std::string_view(data, length), first, true, false};
            begin_ = end_;
            atLineStart_ = true;
            return true;
        }
        if (begin_ > 0 || end_ < buffer_.size()) {
            Fill();
            continue;
        }
        // The buffer holds nothing but this line: hand over what it holds
        // (up to a CR at its very end, which is decided with the next bytes).
        piece = {std::string_view(data, length), first, false, false};
        begin_ += length;
        atLineStart_ = false;
        return true;
    }
}

}  // namespace frmZELComms
