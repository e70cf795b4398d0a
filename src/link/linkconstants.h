#pragma once

// Fixed numbers of the serial link that other parts read too: port numbers, the timeout,
// the line speeds, the pieces of a send, the device watch's timing, error numbers.

#include <array>

namespace vorel::link {

// The line speeds the window offers and vorelctl searches, slowest first.
inline constexpr std::array<int, 8> kLineSpeeds{1200,  2400,  4800,  9600,
                                                19200, 38400, 57600, 115200};

// A text written piece by piece is cut into pieces of this many characters (one byte each).
inline constexpr int kPieceSizeChars = 2048;

// The highest port number the serial port takes.
inline constexpr int kHighestPortNumber = 255;

// Highest port numbers probed by the port scan.
inline constexpr int kDefaultMaxPort = 16;
inline constexpr int kWideMaxPort = 256;

// The exchange timeout set at start-up and put back when the box is left empty or at 0.
inline constexpr int kDefaultTimeoutMs = 2000;
inline constexpr int kMaxTimeoutMs = 32767;

// Devices that appear or vanish: the changes that come together (a device node, then its
// rights and its by-id name as the system's device manager sets them up) are taken up once
// none has come for kDeviceSettleMs, at most kDeviceSettleMaxMs after the first. While an
// operation runs, the list follows once it has ended, looked at again this often.
inline constexpr int kDeviceSettleMs = 200;
inline constexpr int kDeviceSettleMaxMs = 1000;
inline constexpr int kDeviceBusyRetryMs = 250;
// A device that appeared but refused to open (the system may still be setting its rights or
// its names) is tried again this much later before it is said to be refused.
inline constexpr int kDeviceLateMs = 1500;
// While a device known by its by-id name is away, a new device node without a by-id name may
// be that device back before the device manager has made its name: it gets no number (and is
// not listed) until the name comes or this much time has passed.
inline constexpr int kDeviceNameWaitMs = 2500;

// Modifier bits of a mouse-up on Refresh System, as the window hands them to the connection.
inline constexpr int kShiftBit = 1;
inline constexpr int kCtrlBit = 2;
inline constexpr int kAltBit = 4;

// Receive event codes of the serial component.
inline constexpr int kEventReceive = 2;

// Error numbers of the serial component.
inline constexpr int kErrNone = 0;
inline constexpr int kErrNoSuchPort = 8002;    // no device behind that port number
inline constexpr int kErrPortInUse = 8005;     // the device is held by another program
inline constexpr int kErrDeviceNotOpen = 8012; // the device node exists but does not open
inline constexpr int kErrRead = 8020;          // reading failed, or the device vanished
inline constexpr int kErrWrite = 8021;         // writing failed
// The port was closed (Disconnect, Quit) while an exchange waited: the operation ends there,
// nothing more is sent or logged.
inline constexpr int kErrClosedDuringExchange = 8098;
inline constexpr int kErrOther = 8099; // everything else, with its own message

} // namespace vorel::link
