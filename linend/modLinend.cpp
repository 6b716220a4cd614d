// The converter's start procedure: reads the command line, opens the files
// and converts. The output is written beside its final name and renamed into
// place once complete, so a failed conversion never leaves half a file under
// the output's name; every failure exits with status 1. A signal that ends
// the program (ZELComms stops a conversion it no longer waits for with
// SIGTERM) takes that file away first.
#include "modLinend.h"

#include "error.h"
#include "program.h"
#include "winpath.h"
#include "foldercache.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modLinend {

namespace {

constexpr const char* kUsage = "Usage: Linend InputFile OutputFile [/WU]\n\nWhere /WU = Win to Unix\n";
constexpr const char* kHelpMore =
    "\nWithout /WU a CR is put before every LF that lacks one (Unix to Windows).\n"
    "A file name that begins with / is a host path; any other is a Windows path\n"
    "(C:\\IMPORT\\A.TXT) mapped through the machine folder $TARQ_PREFIX.\n"
    "Exit status 0 after a conversion, 1 when it could not be done. See linend(1).\n";

struct FileName {
    std::string given;  // as on the command line
    std::string host;   // where it is on this machine
    std::string Describe() const { return given == host ? host : given + " (" + host + ")"; }
};

class Failure {
public:
    explicit Failure(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

void Say(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// A name that begins with "/" is a host path (what a person types in a
// shell); any other is a Windows path, mapped through the machine folder.
FileName Locate(const std::string& role, const std::string& name)
{
    if (name.empty())
        throw Failure("no " + role + " file given");
    if (name[0] == '/')
        return {name, name};
    const platform::HostPath mapped = platform::MapWindowsPath(name);
    if (!mapped.ok())
        throw Failure(role + " file " + name + ": " + platform::WinErrorText(mapped.error));
    return {name, mapped.path};
}

std::string FolderOf(const std::string& host)
{
    const auto slash = host.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : host.substr(0, slash);
}

mode_t NewFileMode(const std::string& host)
{
    struct stat st;
    if (::stat(host.c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary output while it exists, for the signal handler.
char gTempPath[4096];
volatile sig_atomic_t gTempExists = 0;

extern "C" void RemoveTempAndDie(int signal)
{
    if (gTempExists)
        ::unlink(gTempPath);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// From here until ForgetTemp, a terminating signal removes `temp` first.
void GuardTemp(const std::string& temp)
{
    if (temp.size() >= sizeof gTempPath)
        return;
    std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
    gTempExists = 1;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        // A signal our starter told us to ignore (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void ForgetTemp() { gTempExists = 0; }

// Writes the conversion of `input` into a new file beside `output`, then renames it into place.
void ConvertFile(const FileName& input, const FileName& output, bool winToUnix)
{
    const int in = ::open(input.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw Failure(platform::HostErrorText("input file " + input.Describe(), errno));

    if (::access(output.host.c_str(), F_OK) == 0 && ::access(output.host.c_str(), W_OK) != 0) {
        const int err = errno;
        ::close(in);
        throw Failure(platform::HostErrorText("output file " + output.Describe(), err));
    }
    const std::string folder = FolderOf(output.host);
    std::string temp = folder + "/.linend-XXXXXX";
    // Signals wait until the temporary's name is known to the handler.
    sigset_t terminating, previous;
    sigemptyset(&terminating);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&terminating, signal);
    ::sigprocmask(SIG_BLOCK, &terminating, &previous);
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out >= 0)
        GuardTemp(temp);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        throw Failure(platform::HostErrorText("output file " + output.Describe(), err));
    }

    const int result = Convert(in, out, winToUnix);
    ::close(in);
    std::string failure;
    if (result < 0)
        failure = platform::HostErrorText("reading input file " + input.Describe(), -result);
    else if (result > 0)
        failure = platform::HostErrorText("writing output file " + output.Describe(), result);
    else if (::fchmod(out, NewFileMode(output.host)) != 0 || ::fdatasync(out) != 0)
        failure = platform::HostErrorText("writing output file " + output.Describe(), errno);
    if (::close(out) != 0 && failure.empty())
        failure = platform::HostErrorText("writing output file " + output.Describe(), errno);
    if (failure.empty() && ::rename(temp.c_str(), output.host.c_str()) != 0)
        failure = platform::HostErrorText("output file " + output.Describe(), errno);
    if (!failure.empty())
        ::unlink(temp.c_str());
    ForgetTemp();
    if (!failure.empty())
        throw Failure(failure);
    platform::NoteEntryCreated(folder, output.host.substr(output.host.rfind('/') + 1));
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool HasWholeArgument(const std::vector<std::string>& args, const char* text)
{
    return std::find(args.begin(), args.end(), text) != args.end();
}

}  // namespace

int Main(const std::vector<std::string>& args)
{
    const std::string commandLine = platform::CommandLineText(args);
    // "/?" and "/WU" count only as whole arguments: a host path such as
    // /data/WUERTH/in.txt holds the letters "/WU".
    if (HasWholeArgument(args, "/?")) {
        Say(stdout, kUsage);
        return 0;
    }
    // What a Linux user types first; no file is named so on the design's command line.
    if (HasWholeArgument(args, "--help")) {
        Say(stdout, std::string(kUsage) + kHelpMore);
        return 0;
    }
    if (HasWholeArgument(args, "--version")) {
        Say(stdout, "linend " LINEND_VERSION "\n");
        return 0;
    }
    const bool winToUnix = HasWholeArgument(args, "/WU");

    ArgTable table;
    int16_t count = 0;
    SplitArgs(commandLine, table, count, " ", '"');
    if (count > 3) {
        Say(stderr, "Invalid Parameters: " + commandLine + "\n");
        return 1;
    }
    try {
        const FileName input = Locate("input", table[1]);
        const FileName output = Locate("output", table[2]);
        ConvertFile(input, output, winToUnix);
    } catch (const Failure& f) {
        Say(stderr, "linend: " + f.Text() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace modLinend
