/*
 * Builds a modal Qt box for each question, runs it and turns the outcome back into a VB result
 * number or a text. Button set, default, icon and escape answer are worked out in box_style.h, so
 * the code here only maps them to Qt's own values. Prompts pass through boxText() first.
 */
#include "agent/app/qt_dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "agent/app/box_style.h"

namespace kwm::app {

namespace {

// The pair CR LF must be replaced before the lone CR; the other way round "\r\n" would become two
// line feeds.
QString boxText(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QMessageBox::StandardButton qtButton(int result) {
    switch (result) {
        case boxstyle::vbOK: return QMessageBox::Ok;
        case boxstyle::vbCancel: return QMessageBox::Cancel;
        case boxstyle::vbAbort: return QMessageBox::Abort;
        case boxstyle::vbRetry: return QMessageBox::Retry;
        case boxstyle::vbIgnore: return QMessageBox::Ignore;
        case boxstyle::vbYes: return QMessageBox::Yes;
        default: return QMessageBox::No;
    }
}

}  // namespace

platform::dialogs::MsgBoxResult QtDialogs::msgBox(const std::string& prompt, int style,
                                                  const std::string& title) {
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(title.empty() ? programTitle_ : title));
    // Qt would otherwise guess the format, and a prompt containing tags could be shown as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.setText(boxText(prompt));
    switch (boxstyle::icon(style)) {
        case boxstyle::Icon::Critical: box.setIcon(QMessageBox::Critical); break;
        case boxstyle::Icon::Question: box.setIcon(QMessageBox::Question); break;
        case boxstyle::Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
        case boxstyle::Icon::Information: box.setIcon(QMessageBox::Information); break;
        case boxstyle::Icon::None: break;
    }
    const std::vector<int> results = boxstyle::buttons(style);
    // Runs parallel to results: buttons[i] stands for results[i], which both the default button
    // and the lookup after exec() rely on.
    std::vector<QPushButton*> buttons;
    for (int r : results) buttons.push_back(box.addButton(qtButton(r)));
    box.setDefaultButton(buttons[boxstyle::defaultIndex(style, results.size())]);
    // exec() runs its own event loop, so timers of the main window can still fire while the box is
    // open.
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<platform::dialogs::MsgBoxResult>(results[i]);
    // Closed without a button: the box's escape answer.
    return static_cast<platform::dialogs::MsgBoxResult>(boxstyle::escapeResult(results));
}

std::string QtDialogs::inputBox(const std::string& prompt, const std::string& title,
                                const std::string& defaultText, bool masked) {
    QInputDialog dlg(parent_);
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setWindowTitle(QString::fromStdString(title.empty() ? programTitle_ : title));
    dlg.setLabelText(boxText(prompt));
    dlg.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // The default is put in the field even when masked, where it shows only as password
    // characters.
    dlg.setTextValue(QString::fromStdString(defaultText));
    // Cancelling drops the default too; the caller gets the same empty text as for an accepted
    // empty field.
    if (dlg.exec() != QDialog::Accepted) return {};
    return dlg.textValue().toStdString();
}

}  // namespace kwm::app
