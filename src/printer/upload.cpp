#include "printer/upload.h"

#include "app/session.h"

namespace vorel {

void Upload::dropped(UploadKind target, const QStringList& paths)
{
    Q_UNUSED(target);
    Q_UNUSED(paths);
    Q_UNUSED(s);
}

void Upload::browse(UploadKind target)
{
    Q_UNUSED(target);
}

} // namespace vorel
