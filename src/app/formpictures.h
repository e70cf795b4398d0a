#pragma once

#include <QImage>

namespace Ui {
class frm_main;
}

namespace vorel {

// The pictures of the window (the banner, the drop pictures, the Stop search and Quit
// pictures), read from the program's resources.
struct FormPictures {
    QImage banner;
    QImage stop;
    QImage dropLogo;
    QImage dropFont;
    QImage quit;
};

// Reads the pictures, each as the PNG it is: no image-format plugin is asked to look at them.
// Needs no widget and may run on any thread.
FormPictures readFormPictures();

// Puts the pictures into the form, where a file name in the form would have put them.
void showFormPictures(Ui::frm_main& ui, const FormPictures& pictures);

} // namespace vorel
