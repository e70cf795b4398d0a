// The yardstick of the start-up benchmark: a Qt Widgets hello world, one label in a window.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello world"));
    label.show();
    return app.exec();
}
