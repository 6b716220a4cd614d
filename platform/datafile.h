// Files that the transfers and the archive read or write whole, on
// Windows-style paths: a file created (or emptied) for writing, a file read
// from start to end, a file's length, renaming and deleting a file, and the
// files of a folder. Every failure
// that raises names the file and its host path: "C:\IMPORT\X.TMP
// (/home/u/.tarq/drive_c/import/X.TMP): No such file or directory".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file opened for writing, replacing any file of that name (close-on-exec).
// Bytes are written through at once, nothing is buffered here.
class OutputFile {
public:
    explicit OutputFile(std::string_view winPath);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);
    // Closing twice is harmless.
    void Close();

private:
    std::string name_;
    int fd_ = -1;
};

// A file opened for reading from its start (close-on-exec).
class InputFile {
public:
    explicit InputFile(std::string_view winPath);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The next `count` bytes, fewer only at the end of the file.
    std::string Read(size_t count);
    // True once every byte of the file has been read.
    bool AtEnd();
    // The file's length in bytes now.
    int64_t Length();
    void Close();

private:
    std::string name_;
    int fd_ = -1;
};

// The length in bytes of the file at the path; nothing when it is missing,
// unreachable or a folder.
std::optional<int64_t> FileLength(std::string_view winPath);

// Deletes the file; false when it could not be deleted (missing, a folder, refused).
bool RemoveFile(std::string_view winPath);

// Gives a file a new name in the same file system, replacing a file of that
// name in one step: a reader sees the old file or the new one, never a part.
// Raises Error naming the file and the new name when it cannot be done.
void RenameFile(std::string_view fromWinPath, std::string_view toWinPath);

// The names of the plain files in a folder, as on disk, in no order; none
// when the folder cannot be read.
std::vector<std::string> FileNamesIn(std::string_view winFolder);

}  // namespace platform
