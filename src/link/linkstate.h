#pragma once

#include <QString>

namespace vorel {

// The parameters of the current link, or of the last attempt when no link is open.
// baudRate is kept as its decimal text: a manual connection copies the list's text, the
// autodetection the item value, and both are the same digits.
struct LinkSettings {
    int commPort = 0; // 0: unset
    QString baudRate;
    QString parityBit;
    QString dataBit;
    QString stopBit;
};

// The shared state through which the handlers coordinate. One instance, owned by the
// session and handed to every subsystem; handlers that run nested through the event pump
// read and write it directly. Everything runs on the window thread.
struct LinkState {
    LinkSettings settings;
    int commTimeout = 0; // milliseconds, 0..32767
    QString firmwareModel;
    QString firmwareRevision;
    qint64 freeMemory = 0; // bytes, 0..4294967295
    bool exchangeBusy = false;
    bool timerArmed = false;
    bool timedOut = false;
    bool searchRunning = false;
    QString appVersion;
};

// "115200,N,8,1": what the serial port is given before it is opened.
QString settingsText(const LinkSettings& s);
// "115200,N,8,1 (COM3)": the caption of the link while connected.
QString linkDescription(const LinkSettings& s);
// "!! Timeout on COM3 @115200bps".
QString timeoutLine(const LinkSettings& s);

} // namespace vorel
