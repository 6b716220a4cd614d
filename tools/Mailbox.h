// The order host's mailbox: a folder on the simulator's machine that stands
// for what the host holds for one customer.
//
//   FOLDER/<batch>            a batch waiting to be fetched; its contents are
//                             sent as they stand ("*" stands for every batch)
//   FOLDER/delivered/<batch>  a batch already fetched, when the host marks
//                             batches as delivered (it is then listed no more)
//   FOLDER/added/<batch>.<n>  the n-th file uploaded under that batch name
//                             (n from 1), without the padding of its last block
//
// Only plain files directly in FOLDER are batches; names that start with a
// dot are not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

struct MailboxFile {
    std::string batch;
    std::uintmax_t size = 0;
};

class Mailbox {
public:
    explicit Mailbox(std::string folder) : folder_(std::move(folder)) {}

    // A batch name the host takes: not empty, no slash or NUL, not "." or
    // "..", and not starting with a dot; "*" is every batch.
    static bool ValidBatch(std::string_view batch);

    // The batches waiting under that name, in name order; none for an
    // unknown name or when there is no folder.
    std::vector<MailboxFile> Waiting(const std::string& batch) const;
    // Their contents, one after the other. Throws std::runtime_error when a
    // file cannot be read.
    std::string Read(const std::vector<MailboxFile>& files) const;
    // Moves them to delivered/, replacing what stood there.
    void MarkDelivered(const std::vector<MailboxFile>& files) const;
    // Stores an upload as added/<batch>.<n>, trailing SUB (26) bytes removed;
    // returns its path. Throws std::runtime_error when it cannot be written.
    std::string Store(const std::string& batch, std::string data) const;

private:
    std::string folder_;
};

}  // namespace zelsim
