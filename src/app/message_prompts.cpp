/*
 * Shows message boxes and file dialogs through Qt and hands the operator's choice back as plain
 * C++ values. The three kinds of box run through RunBox, which blocks until the box closes and
 * returns the button chosen. Both file dialogs take their start path from ProposedPath and their
 * filter from FileDialogFilter. Text comes in as UTF-8, becomes a QString for Qt and is converted
 * back on return.
 */
#include "app/message_prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace qexconf {

namespace {

constexpr const char* kBoxTitle = "QEXconf";

// None, like a value without a case, leaves the switch and ends at NoIcon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

int RunBox(QWidget* parent, const std::string& text, MessageIcon icon,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(BoxIcon(icon), QString::fromUtf8(kBoxTitle), QString::fromUtf8(text), buttons,
                    parent);
    // Enter presses this button, so it decides what a hasty confirmation means.
    box.setDefaultButton(defaultButton);
    return box.exec();
}

// The proposed name lies in the operator's home folder, or is a bare name where there is
// none; a folder that does not exist leaves the dialog in the working folder with the same
// file name. A backslash counts as a slash, as in a path typed the Windows way.
QString ProposedPath(const std::string& proposed) {
    QString path = QString::fromUtf8(proposed);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(path);
    // A bare name such as "log.csv" has the path ".", which exists, and is returned unchanged.
    // "C:/weg/log.csv" without that folder becomes "log.csv" in the working folder.
    if (info.dir().exists() && !info.path().isEmpty()) {
        return info.filePath();
    }
    return QDir::current().filePath(info.fileName());
}

}  // namespace

std::string FileDialogFilter(const std::string& filter) {
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList names;
    // Labels and patterns alternate; a last label without a pattern after it is left out.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "CSV-Dateien (*.csv)|*.csv||" splits into four parts, the last two empty, so the second
        // pair is skipped here.
        if (parts[i].isEmpty()) {
            continue;
        }
        // Qt takes the patterns from the brackets, separated by spaces. A label that has brackets
        // is used as it is; "Logs|*.log;*.txt" becomes "Logs (*.log *.txt)".
        if (parts[i].contains(QLatin1Char('('))) {
            names.append(parts[i]);
        } else {
            QString patterns = parts[i + 1];
            patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
            names.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
        }
    }
    // Text without a usable pair, such as a plain "*.csv", is passed on as the filter itself.
    if (names.isEmpty() && !parts.isEmpty()) {
        names.append(parts.front());
    }
    return names.join(QStringLiteral(";;")).toStdString();
}

void MessagePrompts::Message(const std::string& text, MessageIcon icon) {
    RunBox(m_pParent, text, icon, QMessageBox::Ok, QMessageBox::Ok);
}

// Closing the box with Escape counts as No, and Enter as Yes.
bool MessagePrompts::AskYesNo(const std::string& text) {
    return RunBox(m_pParent, text, MessageIcon::Question, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes) == QMessageBox::Yes;
}

bool MessagePrompts::AskOkCancel(const std::string& text, MessageIcon icon) {
    return RunBox(m_pParent, text, icon, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
}

std::optional<std::string> MessagePrompts::OpenFileName(const std::string& proposed,
                                                        const std::string& filter) {
    const QString name = QFileDialog::getOpenFileName(m_pParent, QString(), ProposedPath(proposed),
                                                      QString::fromUtf8(FileDialogFilter(filter)));
    // Qt returns an empty name when the dialog is cancelled; callers get an empty optional
    // instead.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

std::optional<std::string> MessagePrompts::SaveFileName(const std::string& proposed,
                                                        const std::string& filter) {
    const QString name = QFileDialog::getSaveFileName(m_pParent, QString(), ProposedPath(proposed),
                                                      QString::fromUtf8(FileDialogFilter(filter)));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

}  // namespace qexconf
