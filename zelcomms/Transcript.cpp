// The run's transcript file.
#include "Transcript.h"

#include "StartUp.h"
#include "ascii.h"
#include "prefix.h"
#include "program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modZELComms::Transcript {

namespace {

// Writes the run's transcript through the one file-level State `g`. Begin closes any earlier
// transcript, makes the folder, prunes old transcripts, opens a new file and records the non-empty
// secrets. Line, Trace and End all write through WriteLine, which stamps the time, shows control
// bytes as hex and flushes. Received bursts are masked together with bytes held back from the
// burst before, and a tail that could begin a secret waits for the next burst or Line. After a
// write failure the file is closed and every call returns at once.
constexpr size_t kKept = 60;
constexpr const char* kMask = "********";
constexpr const char* kReceivedTrace = "\r\n[REC] ";

// Close replaces the whole State, so the secrets and held-back bytes go with the file.
struct State {
    std::FILE* file = nullptr;
    std::string path;
    std::vector<std::string> secrets;
    std::string heldBack;  // received bytes that may begin a password
};
State g;

// Compares `length` bytes of `text` from `at` with the first `length` bytes of `word`; substr
// clamps both at their ends.
bool SameIgnoringCase(const std::string& text, size_t at, const std::string& word, size_t length)
{
    return platform::EqualNoCase(std::string_view(text).substr(at, length), std::string_view(word).substr(0, length));
}

// The length of the longest end of `text` that is the beginning of a secret.
size_t SecretBeginningAtEnd(const std::string& text, const std::vector<std::string>& secrets)
{
    // Only proper beginnings count (n stops at secret size - 1), because a whole secret has
    // already been masked. n counts down, so the first match is the longest for that secret.
    // Example: text "xpas" and secret "password" hold 3.
    size_t longest = 0;
    for (const std::string& secret : secrets)
        for (size_t n = std::min(text.size(), secret.size() - 1); n > longest; --n)
            if (SameIgnoringCase(text, text.size() - n, secret, n)) {
                longest = n;
                break;
            }
    return longest;
}

void SayOnce(const std::string& what, int err)
{
    const std::string line = platform::ProgramName() + ": no transcript: " + what + ": " + std::strerror(err) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Close()
{
    if (g.file)
        std::fclose(g.file);
    g = State{};
}

// Local time in a strftime format.
std::string LocalTime(std::time_t when, const char* format)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

std::string TimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d ", static_cast<int>(ms));
    return LocalTime(std::chrono::system_clock::to_time_t(now), "%Y-%m-%d %H:%M:%S") + millis;
}

// Writes one line as it stands (already masked) and flushes it, so a killed
// run leaves every line it wrote; a failure ends the transcript.
void WriteLine(const std::string& text)
{
    if (!g.file)
        return;
    const std::string line = TimeStamp() + Shown(text) + "\n";
    // errno may be 0 after a failed fwrite or fflush, so EIO stands in for the report.
    if (std::fwrite(line.data(), 1, line.size(), g.file) != line.size() || std::fflush(g.file) != 0) {
        SayOnce(g.path, errno != 0 ? errno : EIO);
        Close();
    }
}

void FlushHeldBack()
{
    if (g.heldBack.empty())
        return;
    // The bytes are cleared before writing, so a WriteLine that closes the transcript cannot write
    // them again.
    const std::string held = g.heldBack;
    g.heldBack.clear();
    WriteLine("[REC] " + held);
}

bool IsTranscriptName(const std::string& name)
{
    // "ZELComms-" (9 bytes) and ".log" (4 bytes) must leave at least one byte between them.
    return name.size() > 13 && name.compare(0, 9, "ZELComms-") == 0 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// Removes the oldest transcripts so that `keep` remain. Names sort by time.
void Prune(const std::string& folder, size_t keep)
{
    std::vector<std::string> names;
    std::error_code unreadable;
    // With the error_code form, an unreadable folder gives no names instead of raising.
    for (const auto& entry : std::filesystem::directory_iterator(folder, unreadable))
        if (IsTranscriptName(entry.path().filename().string()))
            names.push_back(entry.path().string());
    if (names.size() <= keep)
        return;
    // Every name has the same prefix followed by YYYYMMDD-HHMMSS, so text order is time order,
    // oldest first.
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size() - keep; ++i)
        ::unlink(names[i].c_str());
}

}  // namespace

std::string Masked(const std::string& text, const std::vector<std::string>& secrets)
{
    std::string out;
    out.reserve(text.size());
    // At each position the first secret in list order that matches wins. Example: "xPWy" with the
    // secret "pw" becomes "x********y".
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const std::string& secret : secrets) {
            if (!secret.empty() && text.size() - i >= secret.size() && SameIgnoringCase(text, i, secret, secret.size())) {
                out += kMask;
                i += secret.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

std::string Shown(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes 32 to 126 pass as they are; CR (13) shows as "<0D>".
        if (byte >= 32 && byte < 127) {
            out += c;
            continue;
        }
        out += '<';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
        out += '>';
    }
    return out;
}

std::string Folder() { return platform::PrefixFolder() + "/log"; }

void Begin(const std::string& folder, const std::string& commandLine, const std::vector<std::string>& secrets)
{
    Close();
    // Only the last folder level is made; a folder that already exists is accepted.
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
        SayOnce(folder, errno);
        return;
    }
    // 59 are kept, so the new transcript makes 60.
    Prune(folder, kKept - 1);
    const std::string path = folder + "/" + LocalTime(std::time(nullptr), "ZELComms-%Y%m%d-%H%M%S-") +
                             std::to_string(::getpid()) + ".log";
    // O_EXCL never opens a file that already exists; the name carries the second and the pid.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0640);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "a");
    if (!file) {
        SayOnce(path, errno);
        // A descriptor that fdopen refused is closed here.
        if (fd >= 0)
            ::close(fd);
        return;
    }
    g.file = file;
    g.path = path;
    for (const std::string& secret : secrets)
        if (!secret.empty())
            g.secrets.push_back(secret);
    WriteLine(platform::ProgramName() + VersionCaption() + ", process " + std::to_string(::getpid()));
    WriteLine("Command line: " + Masked(commandLine, g.secrets));
}

void Line(const std::string& text)
{
    if (!g.file)
        return;
    // Held-back received bytes go first, so lines keep the order in which they came.
    FlushHeldBack();
    WriteLine(Masked(text, g.secrets));
}

void Trace(const std::string& shown, const std::string& next)
{
    if (!g.file || next.empty() || next == shown)
        return;
    // The box is either extended, and only the new tail counts, or replaced, and all of `next`
    // counts.
    const bool appended = next.size() > shown.size() && next.compare(0, shown.size(), shown) == 0;
    std::string piece = appended ? next.substr(shown.size()) : next;
    if (piece.compare(0, std::strlen(kReceivedTrace), kReceivedTrace) == 0) {
        // A password the host echoes may arrive in two bursts.
        const std::string masked = Masked(g.heldBack + piece.substr(std::strlen(kReceivedTrace)), g.secrets);
        // Example with the secret "abc": the burst "xab" writes "[REC] x" and holds "ab". The next
        // burst "c" then masks "abc" to "********".
        const size_t hold = SecretBeginningAtEnd(masked, g.secrets);
        g.heldBack = masked.substr(masked.size() - hold);
        if (masked.size() > hold)
            WriteLine("[REC] " + masked.substr(0, masked.size() - hold));
        return;
    }
    if (piece.compare(0, 2, "\r\n") == 0)
        piece.erase(0, 2);
    Line(piece);
}

void End(int exitStatus)
{
    if (!g.file)
        return;
    // Line writes any held-back bytes before the exit line.
    Line("Exit status " + std::to_string(exitStatus));
    Close();
}

}  // namespace modZELComms::Transcript
