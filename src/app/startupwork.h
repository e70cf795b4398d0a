#pragma once

#include "app/formpictures.h"

#include <thread>

namespace vorel {

// Work of the program's start-up that needs no widget, done on a thread of its own from the
// moment the application object exists, while the start-up notice is built:
//   - the desktop's icon theme read: the first icon looked up in it makes Qt read the theme's
//     index, thousands of lines on a desktop, and the notice's information icon and its OK
//     button's icon are looked up there;
//   - the image-format plugins loaded, which Qt opens the first time it reads an icon of its
//     own by its file name (the OK button's, where the theme has none);
//   - the window's pictures read.
// Qt then finds what it would have found itself; only the time moves. Until finish() has
// returned the main thread looks up no icon.
class StartUpWork {
public:
    StartUpWork();
    ~StartUpWork();
    StartUpWork(const StartUpWork&) = delete;
    StartUpWork& operator=(const StartUpWork&) = delete;

    // Waits until the work is done (at once when it was).
    void finish();
    // The window's pictures; waits for them first.
    const FormPictures& pictures();

private:
    FormPictures m_pictures; // made before the thread that fills it starts
    std::thread m_thread;
};

} // namespace vorel
