// The synopsis and version text of ZELComms.
#include "HelpText.h"

#include "StartUp.h"

#include <algorithm>

namespace modZELComms {

namespace {

// Returned as it stands for "--help", "-h" or "/?"; the doubled backslash in C:\\IMPORT is a C++
// escape, so one backslash is printed.
constexpr const char* kSynopsis =
    "Usage: ZELComms [/INVOICE | /PO | /L] /MP:port /MN:number /CN:logon [/CP:password]\n"
    "                [/IP:folder] [/AP:folder] [/SF:file] [/D] [/U] [/TESTPO]\n"
    "       ZELComms /HOSTFILE /MP:port /HN:number [/HW:password] /HF:file /HP:folder [/D] [/U]\n"
    "       ZELComms --help | -h | /? | --version\n"
    "\n"
    "Jobs:\n"
    "  /INVOICE     fetch the invoice batch into the import folder, one .inv file per invoice\n"
    "  /PO          send the purchase order (/SF:, else ordrpc01.txt in the import folder)\n"
    "  /L           list the host's directory only\n"
    "  /HOSTFILE    fetch a zip archive from the hostfile host and unpack it\n"
    "Settings:\n"
    "  /MP:n        serial port n: $TARQ_PREFIX/dosdevices/comn, else /dev/ttyS<n-1>\n"
    "  /MN:number   the order host's telephone number\n"
    "  /CN:id       logon id\n"
    "  /CP:word     logon password; without it $ZEL_LOGON_PASSWORD\n"
    "  /IP:folder   import folder          /AP:folder   archive folder\n"
    "  /SF:file     the purchase-order file\n"
    "  /HN:number   the hostfile host's number\n"
    "  /HW:word     its password; without it $ZEL_HOSTFILE_PASSWORD\n"
    "  /HF:name     the host file to fetch /HP:folder   where it is unpacked\n"
    "  /D           show the trace of the line\n"
    "  /U           run the job at once, unattended, and end\n"
    "  /TESTPO      a test transfer on the open port, without dialling\n"
    "\n"
    "Folders are Windows paths written with backslashes (C:\\IMPORT), found in the\n"
    "machine folder $TARQ_PREFIX (default ~/.tarq). Each run with a job keeps a\n"
    "transcript in $TARQ_PREFIX/log/.\n"
    "Exit status: 0 completed, 1 not completed, 2 nothing to do, 3 no display and no /U.\n"
    "See ZELComms(1).\n";

bool Holds(const std::vector<std::string>& args, const char* word)
{
    // An exact comparison with each argument: "--help=x" or "-help" do not match.
    return std::find(args.begin(), args.end(), word) != args.end();
}

}  // namespace

std::optional<std::string> InformationAsked(const std::vector<std::string>& args)
{
    // Help is tested before version, so "--version --help" prints the synopsis alone; only whole
    // arguments count, and letter case counts, so "--HELP" or "/help" are not matched.
    if (Holds(args, "--help") || Holds(args, "-h") || Holds(args, "/?"))
        return std::string(kSynopsis);
    // The version line drops the first two characters of VersionCaption's text and ends in a
    // newline like the synopsis; that text must be at least two characters long, since substr(2)
    // throws std::out_of_range on a shorter one.
    if (Holds(args, "--version"))
        return "ZELComms " + VersionCaption().substr(2) + "\n";
    // Any other arguments, none included, give nothing, and the run goes on as usual.
    return std::nullopt;
}

}  // namespace modZELComms
