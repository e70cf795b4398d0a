#pragma once

// The device under the serial port: Qt SerialPort where the build has it, otherwise (a
// Windows build with a Qt of its own that lacks it) the Win32 communications API.
#if defined(VOREL_OWN_SERIAL_DEVICE)
#include "link/winserialdevice.h"
namespace vorel {
using SerialDevice = WinSerialDevice;
}
#else
#include <QSerialPort>
namespace vorel {
using SerialDevice = QSerialPort;
}
#endif
