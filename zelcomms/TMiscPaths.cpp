// The path functions of TMisc: file name, extension, and text from a C string.
#include "TMisc.h"

#include <cstring>
#include <vector>

namespace TMisc {

namespace {

// Where the extension starts in the NUL-terminated string, the shell's way:
// the offset of the last dot after the last "\", or of the terminating NUL
// when there is none.
size_t ExtensionStart(const char* text)
{
    size_t dot = 0;
    bool found = false;
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (text[i] == '\\')
            found = false;
        else if (text[i] == '.') {
            dot = i;
            found = true;
        }
    }
    return found ? dot : i;
}

// An 8-bit copy of the text with its terminating NUL, as the shell functions take it.
std::vector<char> CString(const std::string& text)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return copy;
}

}  // namespace

std::string FileNameFromPath(std::string& path)
{
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
        if (!path.empty() && path.back() == '"')
            path.pop_back();
    }
    if (!path.empty() && path.back() == '\\')
        return "";
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RemoveExtension(const std::string& path)
{
    std::vector<char> copy = CString(path);
    copy[ExtensionStart(copy.data())] = '\0';
    return StringFromPointer(copy.data());
}

std::string FindExtension(const std::string& path)
{
    const std::vector<char> copy = CString(path);
    return StringFromPointer(copy.data() + ExtensionStart(copy.data()));
}

std::string FolderFromPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string StringFromPointer(const char* address)
{
    if (address == nullptr)
        return "";
    const size_t length = std::strlen(address);
    std::string text(length, '\0');
    std::memcpy(text.data(), address, length);
    return text;
}

}  // namespace TMisc
