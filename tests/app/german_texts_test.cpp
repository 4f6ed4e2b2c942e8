/*
 * Checks the program with Qt's German texts installed: message box buttons and the file dialog's
 * question appear in German, while decoded numbers keep their decimal point. The fixture removes
 * the translator and restores the default locale after each test, because both apply to the whole
 * process.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include "app/app.h"
#include "app/message_prompts.h"
#include "app_fixture.h"
#include "frames.h"
#include "pages/dialog_data.h"

namespace qexconf::app_testing {
namespace {

// The window with Qt's German texts as the program installs them at start.
class GermanTextsTest : public AppTest {
protected:
    GermanTextsTest() : m_Translator(UseGermanQtTexts(*qApp)) {}
    ~GermanTextsTest() override {
        if (m_Translator != nullptr) {
            QCoreApplication::removeTranslator(m_Translator);
            delete m_Translator;
        }
        QLocale::setDefault(m_LocaleBefore);
    }

    // Must be declared before m_Translator: members are initialised in this order, so the locale
    // is saved before UseGermanQtTexts runs.
    const QLocale m_LocaleBefore;
    QTranslator* m_Translator;
};

// Answers the next message box with its No button once it is shown; records its buttons.
void AnswerNoAndRecordButtons(QStringList& texts) {
    // The message box blocks its caller, so the answer has to come from a timer started
    // beforehand. It fires repeatedly until a box is active; texts must live until then.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            texts << button->text();
        }
        box->button(QMessageBox::No)->click();
        timer->deleteLater();
    });
    timer->start(1);
}

TEST_F(GermanTextsTest, QuestionBoxAnswersWithJaAndNein) {
    ASSERT_NE(m_Translator, nullptr) << "Qt's German texts (qt6-translations-l10n) are missing";
    MessagePrompts shown(&dlg);
    QStringList buttons;
    AnswerNoAndRecordButtons(buttons);
    EXPECT_FALSE(shown.AskYesNo("Achtung! Sind Sie sicher?"));
    // The order of the buttons depends on the platform's style, so it is not compared.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"&Ja", "&Nein"}));
}

TEST_F(GermanTextsTest, FileDialogAsksInGermanBeforeItReplacesAFile) {
    ASSERT_NE(m_Translator, nullptr);
    const QString question = QCoreApplication::translate(
        "QFileDialog", "%1 already exists.\nDo you want to replace it?");
    EXPECT_TRUE(question.contains("existiert bereits")) << question.toStdString();
}

TEST_F(GermanTextsTest, DecodedValuesKeepTheirDecimalPoint) {
    FrameBuilder frame({.address = 1, .manufacturer = "ABC", .version = 1, .medium = 7}, 28);
    // 39 30 00 00 is 12345, low byte first, and 0x13 means thousandths of a cubic metre, hence
    // 12.345. The ten bytes fill 19 to 28 exactly.
    frame.Put(19, {0x04, 0x13, 0x39, 0x30, 0x00, 0x00, 0x02, 0x13, 0x01, 0x00});
    Receive(frame.Build());
    EXPECT_EQ(dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid)->TextMatrix(1, 1),
              "12.345");
}

}  // namespace
}  // namespace qexconf::app_testing
