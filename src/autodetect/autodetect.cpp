#include "autodetect/autodetect.h"

#include "app/session.h"

namespace vorel {

void Autodetect::start()
{
    Q_UNUSED(s);
}

void Autodetect::stop() {}

} // namespace vorel
