/*
 * Turns the link's parameters into the short texts that log lines and captions show. Each enum
 * value maps to its letter or number, settingsText joins them with commas, and linkDescription
 * puts the port behind the result. The warning lines name the port, and the timeout line the speed
 * as well. Nothing here keeps state.
 */
#include "link/linkstate.h"

namespace vorel {

namespace {
// An unset number shows as nothing.
QString numberText(qint64 n)
{
    // Only the digits go, not the text around them: with no speed set, settingsText gives
    // ",N,8,1".
    return n > 0 ? QString::number(n) : QString();
}
} // namespace

QString parityText(SerialDevice::Parity parity)
{
    switch (parity) {
    case SerialDevice::NoParity:
        return QStringLiteral("N");
    case SerialDevice::OddParity:
        return QStringLiteral("O");
    case SerialDevice::EvenParity:
        return QStringLiteral("E");
    case SerialDevice::MarkParity:
        return QStringLiteral("M");
    case SerialDevice::SpaceParity:
        return QStringLiteral("S");
    }
    return QStringLiteral("?");
}

QString dataBitsText(SerialDevice::DataBits bits)
{
    // Prints the enumerator's own value, so each one must equal its count of bits.
    return QString::number(int(bits));
}

QString stopBitsText(SerialDevice::StopBits bits)
{
    switch (bits) {
    case SerialDevice::OneStop:
        return QStringLiteral("1");
    case SerialDevice::OneAndHalfStop:
        return QStringLiteral("1.5");
    case SerialDevice::TwoStop:
        return QStringLiteral("2");
    }
    return QStringLiteral("?");
}

QString settingsText(const LineSettings& s)
{
    return numberText(s.baudRate) + ',' + parityText(s.parity) + ',' + dataBitsText(s.dataBits) +
           ',' + stopBitsText(s.stopBits);
}

QString linkDescription(const LinkSettings& s)
{
    return settingsText(s) + " (COM" + numberText(s.commPort) + ')';
}

QString timeoutLine(const LinkSettings& s)
{
    return "!! Timeout on COM" + numberText(s.commPort) + " @" + numberText(s.baudRate) + "bps";
}

QString ctsLowLine(const LinkSettings& s)
{
    return "!! COM" + numberText(s.commPort) +
           QStringLiteral(": CTS is low \u2014 the printer is off, or the cable has no "
                          "handshake lines; try flow control None");
}

} // namespace vorel
