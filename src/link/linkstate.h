#pragma once

#include "link/serialdevice.h"
#include <QString>

namespace vorel {

// How the line runs: bits per second, parity, data bits and stop bits.
struct LineSettings {
    qint32 baudRate = 0; // 0: unset
    SerialDevice::Parity parity = SerialDevice::NoParity;
    SerialDevice::DataBits dataBits = SerialDevice::Data8;
    SerialDevice::StopBits stopBits = SerialDevice::OneStop;
};

// The parameters of the current link, or of the last attempt when no link is open.
struct LinkSettings : LineSettings {
    int commPort = 0; // 0: unset
};

// The link as set up: the parameters of the current link (or of the last attempt) and the
// period that bounds a reply. One instance, owned by the session and handed to whoever needs
// it; handlers that run nested through the event pump read and write it directly. Everything
// runs on the window thread.
struct LinkState {
    LinkSettings settings;
    int commTimeout = 0; // milliseconds, 0..32767
};

// The letters and numbers the lists show: "N", "O", "E" (and "M", "S"); "5" … "8";
// "1", "1.5", "2".
QString parityText(SerialDevice::Parity parity);
QString dataBitsText(SerialDevice::DataBits bits);
QString stopBitsText(SerialDevice::StopBits bits);

// "115200,N,8,1": the line settings as the log and the captions show them.
QString settingsText(const LineSettings& s);
// "115200,N,8,1 (COM3)": the caption of the link while connected.
QString linkDescription(const LinkSettings& s);
// "!! Timeout on COM3 @115200bps".
QString timeoutLine(const LinkSettings& s);
// The line after the timeout line when the output never left because CTS was low.
QString ctsLowLine(const LinkSettings& s);

} // namespace vorel
