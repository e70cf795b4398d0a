#pragma once

#include "app/bocatabs.h"
#include "app/logpane.h"
#include "app/mainwindow.h"
#include "app/mainwindowform.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaType>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTabWidget>
#include <QtGlobal>

namespace vorel::test {

// The window's controls as the operator knows them.
// clang-format off
enum class Control {
    // Buttons.
    Connect, Disconnect, AutoDetect, StopSearch, RefreshSystem, RefreshInfo, Send, SendRepeated,
    OpenCommands, SaveCommands,
    ClearMemory, DeleteFonts, DeleteLogos, ClearLog, LineMonitor, Quit,
    // Fields to type into.
    Timeout, Command,
    // Lists to choose from.
    Port, BaudRate, Parity, DataBits, StopBits,
    // The places where font and logo files are dropped, and the log pane.
    FontDrop, LogoDrop, Log,
    // Captions.
    ConnectionStatus, CommSettings, SerialNumber, Firmware, FreeMemory, Version,
    // Frames: the printer's information, the log's, and the bottom band with the Quit picture.
    InfoFrame, LogFrame, BottomBand,
    // The banner picture at the top.
    Banner,
};
// clang-format on

// The window's tabs, in their order.
enum class Tab { Connection, Communication, FontsLogos, Advanced, About };

// Drives the window as the operator does: press a button, type into a field, choose from a
// list, read a caption, look at a tab. The one place in the tests that knows the form's
// controls by name; a test that needs the widget itself (focus, keys, the mouse) asks for
// widget().
class WindowDriver {
public:
    explicit WindowDriver(MainWindow& window) : m_window(window) {}

    QWidget* widget(Control control) const
    {
        Ui::frm_main& ui = m_window.ui();
        // clang-format off
        switch (control) {
        case Control::Connect: return ui.btn_connect;
        case Control::Disconnect: return ui.btn_disconnect;
        case Control::AutoDetect: return ui.btn_autoDetect;
        case Control::StopSearch: return ui.btn_stopSearch;
        case Control::RefreshSystem: return ui.btn_refreshsystem;
        case Control::RefreshInfo: return ui.btn_refreshinfo;
        case Control::Send: return ui.btn_sendCommand;
        case Control::SendRepeated: return ui.btn_sendMultipleCommand;
        case Control::OpenCommands: return ui.btn_openCommands;
        case Control::SaveCommands: return ui.btn_saveCommands;
        case Control::ClearMemory: return ui.btn_clearMemory;
        case Control::DeleteFonts: return ui.btn_deleteUserFonts;
        case Control::DeleteLogos: return ui.btn_deleteUserLogos;
        case Control::ClearLog: return ui.btn_clearlog;
        case Control::LineMonitor: return ui.btn_lineMonitor;
        case Control::Quit: return ui.img_exit;
        case Control::Timeout: return ui.txt_timeout;
        case Control::Command: return ui.txt_sendCommand;
        case Control::Port: return ui.cb_commport;
        case Control::BaudRate: return ui.cb_baudrate;
        case Control::Parity: return ui.cb_paritybit;
        case Control::DataBits: return ui.cb_databit;
        case Control::StopBits: return ui.cb_stopbit;
        case Control::FontDrop: return ui.img_dropingFont;
        case Control::LogoDrop: return ui.img_dropingLogo;
        case Control::Log: return ui.txt_log;
        case Control::ConnectionStatus: return ui.lbl_connectionStatus;
        case Control::CommSettings: return ui.lbl_commSettings;
        case Control::SerialNumber: return ui.lbl_bocaSerialNumber;
        case Control::Firmware: return ui.lbl_bocaFirmware;
        case Control::FreeMemory: return ui.lbl_bocaFreeMemory;
        case Control::Version: return ui.Label11;
        case Control::InfoFrame: return ui.Frame1;
        case Control::LogFrame: return ui.Frame2;
        case Control::BottomBand: return ui.Shape1;
        case Control::Banner: return ui.Image1;
        }
        // clang-format on
        qFatal("WindowDriver: unknown control");
    }

    // The log pane itself, for its rows and its text.
    LogPane* logPane() const { return as<LogPane>(Control::Log); }
    // The frame drawn over a control while it has the focus (the pictures, the log pane).
    QWidget* focusMark(Control control) const
    {
        return m_window.findChild<QWidget*>(widget(control)->objectName() +
                                            QStringLiteral("_focusMark"));
    }
    // The bar on the "Fonts && logos" tab that follows a long send.
    QProgressBar* progressBar() const { return m_window.progressBar(); }
    // The tab gating's rule on the form, with its state as a text ("on", "OFF", ...).
    void setBocaTabs(const QString& state) const { vorel::setBocaTabs(m_window.ui(), state); }

    // A click on the button (nothing happens when it is disabled, as for the operator).
    void press(Control button) const { as<QAbstractButton>(button)->click(); }
    bool isEnabled(Control control) const { return widget(control)->isEnabled(); }
    bool isShown(Control control) const { return widget(control)->isVisible(); }

    // The field's text replaced by `text`, as typing it over a selection of all would.
    void type(Control field, const QString& text) const
    {
        QWidget* w = widget(field);
        if (auto* line = qobject_cast<QLineEdit*>(w))
            line->setText(text);
        else
            as<QPlainTextEdit>(field)->setPlainText(text);
    }
    // A field's text, a caption, or the entry chosen in a list.
    QString text(Control control) const
    {
        QWidget* w = widget(control);
        if (auto* line = qobject_cast<QLineEdit*>(w))
            return line->text();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
            return edit->toPlainText();
        if (auto* list = qobject_cast<QComboBox*>(w))
            return list->currentText();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        return as<QLabel>(control)->text();
    }
    QString caption(Control label) const { return as<QLabel>(label)->text(); }

    // Chooses the entry with this text; false when the list does not offer it.
    bool choose(Control list, const QString& entry) const
    {
        QComboBox* box = as<QComboBox>(list);
        const int index = box->findText(entry);
        if (index >= 0)
            box->setCurrentIndex(index);
        return index >= 0;
    }
    // Chooses COMn in the port list; false when it is not listed.
    bool choosePort(int n) const
    {
        QComboBox* box = as<QComboBox>(Control::Port);
        const int index = box->findData(n);
        if (index >= 0)
            box->setCurrentIndex(index);
        return index >= 0;
    }
    int count(Control list) const { return as<QComboBox>(list)->count(); }
    QComboBox* list(Control list) const { return as<QComboBox>(list); }
    // The command editor itself, for its cursor and selection.
    QPlainTextEdit* editor() const { return as<QPlainTextEdit>(Control::Command); }
    // The entries a list offers, in order.
    QStringList entries(Control list) const
    {
        const QComboBox* box = as<QComboBox>(list);
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    Tab tab() const { return Tab(tabs()->currentIndex()); }
    void showTab(Tab tab) const { tabs()->setCurrentIndex(int(tab)); }
    bool isTabEnabled(Tab tab) const { return tabs()->isTabEnabled(int(tab)); }
    QString tabTitle(Tab tab) const { return tabs()->tabText(int(tab)); }
    QWidget* tabPage(Tab tab) const { return tabs()->widget(int(tab)); }
    QTabWidget* tabs() const { return m_window.ui().SSTab1; }

private:
    template <typename Widget> Widget* as(Control control) const
    {
        auto* w = qobject_cast<Widget*>(widget(control));
        if (w == nullptr)
            qFatal("WindowDriver: control %d is not a %s", int(control),
                   Widget::staticMetaObject.className());
        return w;
    }

    MainWindow& m_window;
};

} // namespace vorel::test

// Controls as the columns of data-driven tests.
Q_DECLARE_METATYPE(vorel::test::Control)
