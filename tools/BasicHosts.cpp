// The echo host and the silent host.
#include "BasicHosts.h"

namespace zelsim {

void EchoHost::OnConnect(Line& line)
{
    if (!banner_.empty())
        line.Send(banner_);
}

void EchoHost::OnBytes(Line& line, std::string_view bytes)
{
    line.Send(bytes);
}

void SilentHost::OnBytes(Line& line, std::string_view bytes)
{
    (void)line;
    (void)bytes;
}

}  // namespace zelsim
