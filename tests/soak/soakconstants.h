#pragma once

// Fixed numbers of the fault soak: how it paces itself, what it injects and the bounds that
// its invariants check against.

namespace vorel::soak {

// Defaults of the command line.
inline constexpr int kDefaultSeconds = 60;
inline constexpr int kDefaultPrinters = 3;
inline constexpr int kMinPrinters = 1;
inline constexpr int kMaxPrinters = 8;

// The exchange timeout the soak keeps the window at, in milliseconds.
inline constexpr int kMinTimeoutMs = 30;
inline constexpr int kMaxTimeoutMs = 300;

// The event loop may be held for at most the timeout plus this long, in milliseconds.
inline constexpr int kBlockAllowanceMs = 700;
// The watchdog's period, in milliseconds.
inline constexpr int kWatchdogPeriodMs = 20;

// After every step the loop runs at top level for up to this long, in milliseconds, so that
// late replies and status reports are handled before the invariants are checked.
inline constexpr int kSettleMaxMs = 60;
// After a replug the program is let follow at least this long (the watch takes changes up
// a short while after they come), and at most this long for a reconnect that is due (its
// exchanges may each wait for the timeout).
inline constexpr int kReplugSettleMs = 300;
inline constexpr int kReplugPatienceMs = 5000;
// An action asked for while a report was being collected runs once the report has ended;
// the step waits for it at most this long, in milliseconds.
inline constexpr int kWaitingActionPatienceMs = 10000;
// How long a pulled cable stays out at most.
inline constexpr int kMaxAwayMs = 400;

// Injected faults: the longest reply delay and the largest flood of status bytes.
inline constexpr int kMaxReplyDelayMs = 600;
inline constexpr int kMaxFloodBytes = 200;
// A slow line: the printer reads at one of these rates, in bytes per second (the rates of
// lines of 1200 to 115200 bit/s, and one faster).
inline constexpr int kReadRates[] = {120, 240, 480, 960, 1920, 3840, 5760, 11520, 60000};
// A stall: the printer reads nothing for up to this long, in milliseconds (always longer
// than the timeout).
inline constexpr int kMaxStallMs = 4000;
// What the far end of a pseudo-terminal can find waiting on its line, in bytes; the system
// takes more from the program than that and drops the rest when the port is closed.
inline constexpr int kLineHoldsBytes = 4095;
// A frame longer than this many bytes does not fit in what a pseudo-terminal holds.
inline constexpr int kLongFrameBytes = 24 * 1024;
// An upload whose frame would take the line longer than this is ended by the operator with
// Disconnect within this time, in milliseconds; others are ended so with a small chance.
inline constexpr int kPatienceMs = 3000;
// An operator who ends a send while it runs clicks Disconnect before the port has handed on
// this many pieces of the frame.
inline constexpr int kMaxPiecesBeforeDisconnect = 8;
// The pieces a long text goes out in.
inline constexpr int kLinePieceBytes = 2048;

// Delays of the timers a step sets while its operation waits, in milliseconds.
inline constexpr int kMaxNestedDelayMs = 150;
inline constexpr int kMaxMidFaultDelayMs = 300;
inline constexpr int kMaxStopDelayMs = 2000;

// How long a finished upload's frame may still be on its way to the printer beyond what the
// printer's stall and read rate need for what waits on the line, in milliseconds.
inline constexpr int kFrameArrivalMs = 1000;

// Operations kept for the report of a failure.
inline constexpr int kRecentOperations = 24;

} // namespace vorel::soak
