#include "printer/console.h"

#include "app/session.h"

namespace vorel {

void Console::send()
{
    Q_UNUSED(s);
}

void Console::multiSend() {}

void Console::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(key);
    Q_UNUSED(modifiers);
}

} // namespace vorel
