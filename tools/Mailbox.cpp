// The order host's mailbox folder.
#include "Mailbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zelsim {

bool Mailbox::ValidBatch(std::string_view batch)
{
    // "*" passes here; Store refuses it on its own.
    if (batch == "*")
        return true;
    // The leading-dot test also rules out "." and "..".
    return !batch.empty() && batch.front() != '.' && batch.find('/') == std::string_view::npos &&
           batch.find('\0') == std::string_view::npos;
}

std::vector<MailboxFile> Mailbox::Waiting(const std::string& batch) const
{
    std::vector<MailboxFile> files;
    std::error_code error;
    // An invalid name, no folder, or a folder that is not a directory gives an empty list rather
    // than an error.
    if (folder_.empty() || !ValidBatch(batch) || !fs::is_directory(folder_, error))
        return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // Hidden names and anything but plain files are skipped, so the delivered and added
        // folders are never listed.
        if (name.front() == '.' || !entry.is_regular_file(error))
            continue;
        if (batch == "*" || name == batch)
            files.push_back({name, entry.file_size(error)});
    }
    // Sorted by name, so "*" reads the batches in a fixed order.
    std::sort(files.begin(), files.end(),
              [](const MailboxFile& a, const MailboxFile& b) { return a.batch < b.batch; });
    return files;
}

std::string Mailbox::Read(const std::vector<MailboxFile>& files) const
{
    std::string data;
    for (const MailboxFile& file : files) {
        const fs::path path = fs::path(folder_) / file.batch;
        std::ifstream in(path, std::ios::binary);
        if (in)
            data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened or fails in the middle of reading throws.
        if (!in.is_open() || in.bad())
            throw std::runtime_error("cannot read " + path.string());
    }
    return data;
}

void Mailbox::MarkDelivered(const std::vector<MailboxFile>& files) const
{
    const fs::path delivered = fs::path(folder_) / "delivered";
    // Each batch is moved by rename; one of the same name already in delivered is replaced.
    fs::create_directories(delivered);
    for (const MailboxFile& file : files)
        fs::rename(fs::path(folder_) / file.batch, delivered / file.batch);
}

std::string Mailbox::Store(const std::string& batch, std::string data) const
{
    if (folder_.empty() || !ValidBatch(batch) || batch == "*")
        throw std::runtime_error("no place for batch '" + batch + "'");
    const fs::path added = fs::path(folder_) / "added";
    fs::create_directories(added);
    fs::path path;
    // Counts up from 1 to the first unused name: with batch.1 and batch.2 present, the upload
    // becomes batch.3.
    for (int n = 1; path.empty() || fs::exists(path); ++n)
        path = added / (batch + "." + std::to_string(n));
    // Strips the padding of the last block; a file whose own data ends in SUB bytes loses them as
    // well.
    while (!data.empty() && data.back() == '\x1a')
        data.pop_back();
    // Written under a hidden name first, so whoever waits for the file finds it whole.
    std::string hidden(".");
    hidden += path.filename().string() + ".part";
    const fs::path part = added / hidden;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + part.string());
    }
    // Moved to its real name only after the write and flush have succeeded.
    fs::rename(part, path);
    return path.string();
}

}  // namespace zelsim
