#include "link/linkstate.h"

namespace vorel {

namespace {
// An unset number shows as nothing.
QString numberText(qint64 n)
{
    return n > 0 ? QString::number(n) : QString();
}
} // namespace

QString parityText(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::NoParity:
        return QStringLiteral("N");
    case QSerialPort::OddParity:
        return QStringLiteral("O");
    case QSerialPort::EvenParity:
        return QStringLiteral("E");
    case QSerialPort::MarkParity:
        return QStringLiteral("M");
    case QSerialPort::SpaceParity:
        return QStringLiteral("S");
    }
    return QStringLiteral("?");
}

QString dataBitsText(QSerialPort::DataBits bits)
{
    return QString::number(int(bits));
}

QString stopBitsText(QSerialPort::StopBits bits)
{
    switch (bits) {
    case QSerialPort::OneStop:
        return QStringLiteral("1");
    case QSerialPort::OneAndHalfStop:
        return QStringLiteral("1.5");
    case QSerialPort::TwoStop:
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

} // namespace vorel
