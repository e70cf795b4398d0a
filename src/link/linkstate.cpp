#include "link/linkstate.h"

namespace vorel {

namespace {
QString portText(int port)
{
    return port > 0 ? QString::number(port) : QString();
}
} // namespace

QString settingsText(const LinkSettings& s)
{
    return s.baudRate + ',' + s.parityBit + ',' + s.dataBit + ',' + s.stopBit;
}

QString linkDescription(const LinkSettings& s)
{
    return settingsText(s) + " (COM" + portText(s.commPort) + ')';
}

QString timeoutLine(const LinkSettings& s)
{
    return "!! Timeout on COM" + portText(s.commPort) + " @" + s.baudRate + "bps";
}

} // namespace vorel
