// The one settings record of the program.
#include "SuiteSettings.h"

namespace TCommon {

SuiteSettings Tarq;
std::string WindowsDrive;

}  // namespace TCommon
