// The kernel's own termios layout gives the speed as a number even for arbitrary rates, which
// the C library's termios cannot show; the two declarations of struct termios clash, so this
// file includes only the kernel's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "sim/linespeed.h"

namespace vorel::sim {

int lineSpeed(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    // An input speed of 0 means "the same as the output speed".
    if (tio.c_ispeed != 0 && tio.c_ispeed != tio.c_ospeed)
        return 0;
    return static_cast<int>(tio.c_ospeed);
}

int lineStopBits(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
}

} // namespace vorel::sim
