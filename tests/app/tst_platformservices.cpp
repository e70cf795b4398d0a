// The platform services of the real program, on Qt's own dialogs: the information box, the
// questions' default buttons as Enter and Escape meet them, the input box, the file dialog's
// filter, the wait before a dialog's icons, and the busy pointer when operations nest.
#include "app/qtplatformservices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vorel;

namespace {

// Runs `act` on the modal dialog once it is up (the services' calls block in its event loop).
void onDialog(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

bool hasWaitPointer()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

} // namespace

class PlatformServicesTest : public QObject {
    Q_OBJECT
private slots:
    // The information box: its title and text, the information icon and one button, OK, which
    // Enter answers.
    void informationBox()
    {
        QWidget window;
        window.show();
        QtPlatformServices services(&window);
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<int> buttons;
        QWidget* parent = nullptr;
        bool answered = false;
        onDialog([&](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                parent = box->parentWidget();
                for (QAbstractButton* button : box->buttons())
                    buttons << int(box->standardButton(button));
            }
            QTest::keyClick(dialog, Qt::Key_Return);
            answered = true;
        });
        services.information("Testing", "Line one\r\nLine two");
        QVERIFY(answered);
        QCOMPARE(title, QString("Testing"));
        QCOMPARE(text, QString("Line one\r\nLine two"));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons, QList<int>{QMessageBox::Ok});
        QCOMPARE(parent, &window);
    }

    // Each box and dialog waits for the start-up's work on the icon theme before it looks up
    // an icon: when the wait runs, no box shows an icon yet.
    void dialogsWaitBeforeTheirIcons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("information") << 0;
        QTest::newRow("question") << 1;
        QTest::newRow("question, default No") << 2;
        QTest::newRow("input box") << 3;
    }
    void dialogsWaitBeforeTheirIcons()
    {
        QFETCH(int, kind);
        QtPlatformServices services;
        int waits = 0;
        bool iconBeforeWait = false;
        services.setBeforeIcons([&] {
            ++waits;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                iconBeforeWait |= box != nullptr && !box->iconPixmap().isNull();
            }
        });
        int waitsWhenShown = -1;
        onDialog([&](QWidget* dialog) {
            waitsWhenShown = waits;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        switch (kind) {
        case 0:
            services.information("Testing", "Text");
            break;
        case 1:
            services.question("Replace", "Replace the font?");
            break;
        case 2:
            services.questionDefaultNo("Delete", "Delete the font?");
            break;
        default:
            services.inputBox("COM port", "Port", "COM3");
            break;
        }
        QCOMPARE(waitsWhenShown, 1);
        QVERIFY(!iconBeforeWait);
    }

    // Enter takes the default button: Yes for a plain question, No where Yes deletes
    // something. Escape is No for both.
    void questionsAndTheirDefaultButton_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<bool>("answer");
        const int yes = QMessageBox::Yes;
        const int no = QMessageBox::No;
        QTest::newRow("question, Enter") << false << int(Qt::Key_Return) << yes << true;
        QTest::newRow("question, Escape") << false << int(Qt::Key_Escape) << yes << false;
        QTest::newRow("deleting, Enter") << true << int(Qt::Key_Return) << no << false;
        QTest::newRow("deleting, Escape") << true << int(Qt::Key_Escape) << no << false;
    }
    void questionsAndTheirDefaultButton()
    {
        QFETCH(bool, deleting);
        QFETCH(int, key);
        QFETCH(int, defaultButton);
        QFETCH(bool, answer);
        QWidget window;
        window.show();
        QtPlatformServices services(&window);
        int shownDefault = -1;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        onDialog([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (box != nullptr) {
                shownDefault = box->defaultButton() != nullptr
                                   ? int(box->standardButton(box->defaultButton()))
                                   : 0;
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                parent = box->parentWidget();
            }
            QTest::keyClick(dialog, Qt::Key(key));
        });
        const bool yes = deleting ? services.questionDefaultNo("Delete", "Delete the font?")
                                  : services.question("Replace", "Replace the font?");
        QCOMPARE(yes, answer);
        QCOMPARE(shownDefault, defaultButton);
        QCOMPARE(title, QString(deleting ? "Delete" : "Replace"));
        QCOMPARE(text, QString(deleting ? "Delete the font?" : "Replace the font?"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(parent, &window);
    }

    // The input box offers the default answer; OK gives the text as edited, Cancel nothing.
    void inputBox_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK") << true << "COM3x";
        QTest::newRow("Cancel") << false << "";
    }
    void inputBox()
    {
        QFETCH(bool, accept);
        QFETCH(QString, answer);
        QtPlatformServices services;
        QString offered;
        onDialog([&](QWidget* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            if (field != nullptr) {
                offered = field->text();
                QTest::keyClick(field, Qt::Key_End);
                QTest::keyClick(field, Qt::Key_X);
            }
            QTest::keyClick(dialog, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        QCOMPARE(services.inputBox("Port number", "Choose", "COM3"), answer);
        QCOMPARE(offered, QString("COM3"));
    }

    // The filter comes as descriptions and patterns joined by "|", patterns joined by ";";
    // the dialog lists each pair as one filter.
    void fileDialogFilters()
    {
        QtPlatformServices services;
        QStringList filters;
        onDialog([&](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog))
                filters = files->nameFilters();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QCOMPARE(services.openFile("Open logo", QDir::tempPath(), "PCX Files|*.pcx;*.PCX|All|*.*"),
                 QString());
        QCOMPARE(filters, QStringList({"PCX Files (*.pcx *.PCX)", "All (*.*)"}));
    }

    // An operation that runs inside another shows and ends the busy pointer too; the pointer
    // stays busy until the outermost one ends, and an end without a start takes away no
    // pointer another part of the program set.
    void nestedBusyPointers()
    {
        QtPlatformServices services;
        QVERIFY(QApplication::overrideCursor() == nullptr);
        {
            const BusyPointer outer(services);
            QVERIFY(hasWaitPointer());
            {
                const BusyPointer inner(services);
                QVERIFY(hasWaitPointer());
            }
            QVERIFY(hasWaitPointer());
            services.setHourglass(true);
            services.setHourglass(false);
            QVERIFY(hasWaitPointer());
        }
        QVERIFY(QApplication::overrideCursor() == nullptr);

        QApplication::setOverrideCursor(Qt::CrossCursor);
        services.setHourglass(false);
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QApplication::restoreOverrideCursor();
    }
};

QTEST_MAIN(PlatformServicesTest)
#include "tst_platformservices.moc"
