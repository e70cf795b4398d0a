#include "printer/memorycommands.h"

#include "app/session.h"

namespace vorel {

void MemoryCommands::deleteUserFonts()
{
    Q_UNUSED(s);
}

void MemoryCommands::deleteUserLogos() {}

void MemoryCommands::clearMemory() {}

} // namespace vorel
