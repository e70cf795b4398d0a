#include "printer/statusreports.h"

#include "app/session.h"

namespace vorel {

void StatusReports::onCommEvent(int code)
{
    Q_UNUSED(code);
    Q_UNUSED(s);
}

} // namespace vorel
