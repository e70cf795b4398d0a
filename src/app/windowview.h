#pragma once

#include "autodetect/searchview.h"
#include "link/linkview.h"
#include "printer/printerview.h"

namespace vorel {

// All that the link, the printer operations and the search may see of the window: each of
// them is handed only its own part. The window implements it.
class WindowView : public LinkView, public PrinterView, public SearchView {};

} // namespace vorel
