#pragma once

namespace vorel::sim {

// The line speed, in bits per second, that is currently set on a terminal device, whichever
// way it was set (a standard rate or an arbitrary one). Returns 0 when it cannot be read.
int lineSpeed(int fd);
// The stop bits set on a terminal device: 1 or 2; 0 when they cannot be read.
int lineStopBits(int fd);

} // namespace vorel::sim
