/*
 * Feeds built meter frames into the main window and checks what its tabs, device pages, meter grid
 * and measurement log show afterwards. Most cases go through Receive, which stands for a frame
 * just arrived, or Activate, which opens the list entry of a meter; some call ShowListEntry
 * directly, and the last one polls a simulated meter. The window dlg comes from the fixture and is
 * new for each test, so state carries over only between the steps of one test. Where a test is
 * about a reset, it first sets the opposite state, such as a red text.
 */
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app_fixture.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "controls/my_group.h"
#include "frames.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace qexconf::app_testing {
namespace {

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// What the window shows of each answer on every device page.
class AnswerPagesTest : public AppTest {
protected:
    // Control is called on the concrete page class, hence the choice by pointer; a page that is
    // neither the pulse-counter nor the generic one is treated as the NOXA page. An id that is no
    // line edit gives a text that no expectation uses, so the check fails readably instead of
    // crashing.
    QString EditText(QWidget* page, int id) {
        auto* edit =
            qobject_cast<QLineEdit*>(page == dlg.m_pPageQEX    ? dlg.m_pPageQEX->Control(id)
                                     : page == dlg.m_pPageData ? dlg.m_pPageData->Control(id)
                                                               : dlg.m_pPageNOXA->Control(id));
        return edit != nullptr ? edit->text() : QStringLiteral("<no edit>");
    }
    // A missing control counts as disabled, so expecting true also proves that the control exists.
    // Qt reports false for a control inside a disabled parent as well.
    bool Enabled(QWidget* control) { return control != nullptr && control->isEnabled(); }
};

TEST_F(AnswerPagesTest, Px40aAnswerFillsTheCounterPageInBlack) {
    CEditGrid* grid = dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid);
    grid->SetRow(1);
    grid->SetCol(1);
    // Red here and on the address edit below, so that black after the answer proves the reset and
    // not just the initial colour.
    grid->SetCellForeColor(kRed);  // an operator's edit not yet written
    dlg.m_pPageQEX->Control<CColorEdit>(CDialogQEX::kPrimaryAddress)->SetTextColor(kRed);

    // Ten counters and a storage interval of 0x0E10, which is 3600 seconds.
    RxBuffer rx = PulseCounterFrame({.address = 10, .identification = 0x30000010, .version = 120},
                                    10, 0x0E10);
    // Six bytes of 0xFF are 2^48 - 1 = 281474976710655, the text expected in row 1. It needs more
    // than 32 bits and must come out without rounding.
    rx[21] = rx[22] = rx[23] = rx[24] = rx[25] = rx[26] = 0xFF;  // largest 48-bit reading
    // The envelope was the engine's to check: the decoder takes the frame as it is.
    Receive(rx);

    CDialogQEX& page = *dlg.m_pPageQEX;
    EXPECT_EQ(page.Control<CLabel1>(CDialogQEX::kModelLabel)->Caption(), "FENRIK PX-40A");
    EXPECT_EQ(page.Control<QGroupBox>(CDialogQEX::kCounterGroup)->title(),
              QString::fromUtf8("PX-40A-Zählerdaten"));
    EXPECT_EQ(page.Control<QGroupBox>(CDialogQEX::kReadGroup)->title(),
              QString::fromUtf8("PX-40A-Zählerdaten"));
    EXPECT_FALSE(page.Control<CImage>(CDialogQEX::kPicturePx40a)->isHidden());
    EXPECT_TRUE(page.Control<CImage>(CDialogQEX::kPicturePx7t)->isHidden());

    EXPECT_EQ(grid->TextMatrix(1, 0), "1");
    EXPECT_EQ(grid->TextMatrix(1, 1), "281474976710655");
    EXPECT_EQ(grid->TextMatrix(1, 2), "100");
    EXPECT_EQ(grid->TextMatrix(1, 3), "0.500");
    // The built counters grow with their number: counter n reads n * 1000000 + 7, with a momentary
    // value of n * 100 and a constant of n * 0.5. For n = 10 that is 10000007, 1000 and 5.000, so
    // a row mixed up with another shows at once.
    EXPECT_EQ(grid->TextMatrix(10, 0), "10");
    EXPECT_EQ(grid->TextMatrix(10, 1), "10000007");
    EXPECT_EQ(grid->TextMatrix(10, 2), "1000");
    EXPECT_EQ(grid->TextMatrix(10, 3), "5.000");
    EXPECT_EQ(grid->CellForeColorAt(1, 1), kBlack);
    EXPECT_EQ(EditText(&page, CDialogQEX::kStorageInterval), "3600");
    EXPECT_EQ(page.m_nStorageInterval, 3600);

    EXPECT_EQ(EditText(&page, CDialogQEX::kPrimaryAddress), "10");
    EXPECT_EQ(page.Control<CColorEdit>(CDialogQEX::kPrimaryAddress)->TextColor(), kBlack);
    EXPECT_EQ(EditText(&page, CDialogQEX::kSecondaryAddress), "30000010");
    EXPECT_EQ(EditText(&page, CDialogQEX::kManufacturer), "QEX");
    EXPECT_EQ(EditText(&page, CDialogQEX::kVersion), "120");
    // The same identification on the other two device pages.
    EXPECT_EQ(EditText(dlg.m_pPageData, CDialogData::kSecondaryAddress), "30000010");
    EXPECT_EQ(EditText(dlg.m_pPageNOXA, CDialogNOXA::kSecondaryAddress), "30000010");
    EXPECT_EQ(dlg.m_pPageNOXA->m_nPrimaryAddress, 10);
    EXPECT_EQ(dlg.m_pPageData->m_nActiveAddress, 10);
    // A frame just received changes the pages, never the tabs.
    EXPECT_EQ(Tabs().GetItemCount(), 2);
}

TEST_F(AnswerPagesTest, Px7tAnswerFillsThreeRowsAndRaisesAShortStorageInterval) {
    // Three counters and an interval of 30 seconds, below the 60 that the page is expected to
    // show.
    Receive(PulseCounterFrame({.address = 11, .version = 205}, 3, 30));
    CDialogQEX& page = *dlg.m_pPageQEX;
    EXPECT_EQ(page.Control<CLabel1>(CDialogQEX::kModelLabel)->Caption(), "FENRIK PX-7T");
    EXPECT_TRUE(page.Control<CImage>(CDialogQEX::kPicturePx40a)->isHidden());
    EXPECT_FALSE(page.Control<CImage>(CDialogQEX::kPicturePx7t)->isHidden());
    CEditGrid* grid = page.Control<CEditGrid>(CDialogQEX::kCounterGrid);
    EXPECT_EQ(grid->TextMatrix(3, 1), "3000007");
    // Column 0 is included: inputs the model lacks get no number either.
    for (int row = 4; row <= 10; ++row) {
        for (int col = 0; col <= 3; ++col) {
            EXPECT_EQ(grid->TextMatrix(row, col), "") << row << "," << col;
        }
    }
    EXPECT_EQ(EditText(&page, CDialogQEX::kStorageInterval), "60");
}

TEST_F(AnswerPagesTest, LaterPx7tAnswerEmptiesTheRowsOfTheFormerPx40a) {
    // The model with more inputs has to come first. Row 7 is filled by this answer, and only then
    // does its emptiness after the next one mean anything.
    Receive(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    Receive(PulseCounterFrame({.address = 11, .version = 205}, 3, 900));
    EXPECT_EQ(dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid)->TextMatrix(7, 1), "");
    EXPECT_EQ(dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid)->TextMatrix(7, 0), "");
}

TEST_F(AnswerPagesTest, WriteProtectionBitsDecideTheWriteControls) {
    const int writeControls[] = {
        CDialogQEX::kPulseConstantsWrite,   CDialogQEX::kCounterReadingsWrite,
        CDialogQEX::kStorageInterval,       CDialogQEX::kStorageIntervalWrite,
        CDialogQEX::kCounterGrid,           CDialogQEX::kSecondaryAddress,
        CDialogQEX::kSecondaryAddressWrite, CDialogQEX::kWriteProtect};
    struct Case {
        std::uint8_t status;
        bool enabled;
    };
    // Bits 7 and 6 each close the writes, alone or together, and the lower six have no effect, as
    // 0x3F shows. Open and closed cases alternate, so the controls are also seen to open again
    // after a protected answer.
    for (const Case& c : {Case{0x80, false}, Case{0x00, true}, Case{0x40, false}, Case{0xC0, false},
                          Case{0x3F, true}}) {
        Receive(PulseCounterFrame({.address = 10, .version = 120, .status = c.status}, 10, 900));
        // The shift drops the lower six bits: 0x40 gives 1, 0xC0 gives 3 and 0x3F gives 0.
        EXPECT_EQ(dlg.m_pPageQEX->m_bWriteProtected, (c.status >> 6) != 0);
        for (int id : writeControls) {
            EXPECT_EQ(Enabled(dlg.m_pPageQEX->Control(id)), c.enabled)
                << "status " << int(c.status) << " control " << id;
        }
    }
}

TEST_F(AnswerPagesTest, NoxaAnswerAtABaseAddressOpensTheAddressControls) {
    NoxaContent content;
    // Values chosen to show how numbers are cut: 1234.9 becomes 1234 and -5.7 becomes -5, so the
    // fraction is dropped towards zero and not rounded. The voltage 23050 stands for 230.50 and is
    // shown as 230.
    content.phases[0] = {.energy = 123456,
                         .activePower = 1234.9f,
                         .reactivePower = -5.7f,
                         .voltage = 23050,
                         .currentVife = 0x59,
                         .current = 1234.0f,
                         .angle = -30};
    // The same current of 1234 with another unit code: phase 1 shows 1.234 and this one 1234.000,
    // a factor of 1000 that comes from the code alone.
    content.phases[2].currentVife = 0x5C;
    content.phases[2].current = 1234.0f;
    Receive(NoxaFrame({.address = 5, .version = 110, .status = 0x80}, content));

    CDialogNOXA& page = *dlg.m_pPageNOXA;
    CEditGrid* phases = page.Control<CEditGrid>(CDialogNOXA::kPhaseGrid);
    EXPECT_EQ(phases->TextMatrix(1, 1), "123456");
    EXPECT_EQ(phases->TextMatrix(2, 1), "1234");
    EXPECT_EQ(phases->TextMatrix(3, 1), "-5");
    EXPECT_EQ(phases->TextMatrix(4, 1), "230");
    EXPECT_EQ(phases->TextMatrix(5, 1), "1.234");
    EXPECT_EQ(phases->TextMatrix(6, 1), "-30");
    // phases[2] is grid column 3, and the current is row 5.
    EXPECT_EQ(phases->TextMatrix(5, 3), "1234.000");
    EXPECT_EQ(phases->CellForeColorAt(2, 1), kBlack);

    CEditGrid* maker = page.Control<CEditGrid>(CDialogNOXA::kManufacturerGrid);
    EXPECT_EQ(maker->TextMatrix(0, 1), "KST1");
    EXPECT_EQ(maker->TextMatrix(1, 1), "V2.10");
    EXPECT_EQ(maker->TextMatrix(2, 1), "B1.0");
    EXPECT_EQ(maker->TextMatrix(3, 1), "0F");
    EXPECT_EQ(maker->TextMatrix(4, 1), "-5");
    // Status 0x80 means write protected here, hence "ja"; the same bit closes the reset and
    // protection buttons checked below.
    EXPECT_EQ(maker->TextMatrix(5, 1), "ja");
    EXPECT_EQ(maker->TextMatrix(6, 1), "5");

    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->currentText(), "5");
    // 25 is the length of the base list, so nothing was inserted for address 5.
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->count(), 25);
    EXPECT_TRUE(Enabled(page.Control<QComboBox>(CDialogNOXA::kS0Config)));
    EXPECT_TRUE(Enabled(page.Control(CDialogNOXA::kS0ConfigWrite)));
    // The group is disabled exactly because its controls are open; the two states are opposite.
    EXPECT_FALSE(Enabled(page.Control<CMyGroup>(CDialogNOXA::kS0Group)));
    for (int id : {CDialogNOXA::kPrimaryAddress, CDialogNOXA::kPrimaryAddressWrite,
                   CDialogNOXA::kBaudRate, CDialogNOXA::kBaudRateWrite, CDialogNOXA::kRestart}) {
        EXPECT_TRUE(Enabled(page.Control(id))) << id;
    }
    // Write protected: no reset, no protection button.
    EXPECT_FALSE(Enabled(page.Control(CDialogNOXA::kResetCounters)));
    EXPECT_FALSE(Enabled(page.Control(CDialogNOXA::kWriteProtect)));
    // StatusBox counts by bit number, while m_bStatusFlags begins with bit 7: status 0x80 sets
    // flag 0 and ticks box 7.
    EXPECT_TRUE(page.StatusBox(7)->isChecked());
    EXPECT_FALSE(page.StatusBox(0)->isChecked());
    // No ratio record at the base address.
    EXPECT_EQ(page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->text(), "0");
    EXPECT_FALSE(Enabled(page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)));
    EXPECT_TRUE(Enabled(page.Control<CMyGroup>(CDialogNOXA::kRatioGroup)));
}

TEST_F(AnswerPagesTest, NoxaAnswerAtBasePlusThreeInsertsItsAddressUntilTheNextBaseAnswer) {
    NoxaContent content;
    content.hasRatio = true;
    content.ratio = 100;
    CDialogNOXA& page = *dlg.m_pPageNOXA;
    page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->SetTextColor(kRed);
    // Address 8 is base 5 plus 3. This answer is not write protected and carries a ratio, so a
    // closed control below is closed because of the address, not the protection.
    Receive(NoxaFrame({.address = 8, .version = 110}, content));

    // The 25 base addresses plus the inserted 8, which stands first and is selected.
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->count(), 26);
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->itemText(0), "8");
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->currentIndex(), 0);
    EXPECT_FALSE(Enabled(page.Control<QComboBox>(CDialogNOXA::kS0Config)));
    EXPECT_TRUE(Enabled(page.Control<CMyGroup>(CDialogNOXA::kS0Group)));
    // The counter reset is in this list although the meter is unprotected: it needs a base address
    // too.
    for (int id :
         {CDialogNOXA::kPrimaryAddress, CDialogNOXA::kPrimaryAddressWrite, CDialogNOXA::kBaudRate,
          CDialogNOXA::kBaudRateWrite, CDialogNOXA::kRestart, CDialogNOXA::kResetCounters}) {
        EXPECT_FALSE(Enabled(page.Control(id))) << id;
    }
    EXPECT_EQ(page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->text(), "100");
    EXPECT_EQ(page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->TextColor(), kBlack);
    EXPECT_TRUE(Enabled(page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)));
    EXPECT_TRUE(Enabled(page.Control(CDialogNOXA::kTransformerRatioWrite)));
    EXPECT_FALSE(Enabled(page.Control<CMyGroup>(CDialogNOXA::kRatioGroup)));
    EXPECT_EQ(page.Control<CEditGrid>(CDialogNOXA::kManufacturerGrid)->TextMatrix(5, 1), "nein");
    EXPECT_TRUE(Enabled(page.Control(CDialogNOXA::kWriteProtect)));

    // The next base answer removes the inserted 8, so the list is back to 25 items and does not
    // grow from answer to answer.
    Receive(NoxaFrame({.address = 5, .version = 110}, {}));
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->count(), 25);
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->currentText(), "5");
    EXPECT_TRUE(Enabled(page.Control(CDialogNOXA::kResetCounters)));

    // 101 counts as a base address, so it is not inserted, but the list does not contain it; the
    // box ends without a selection.
    Receive(NoxaFrame({.address = 101, .version = 110}, {}));
    EXPECT_EQ(page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->currentIndex(), -1);
}

TEST_F(AnswerPagesTest, GenericAnswerListsItsRecordsAndIdentification) {
    dlg.m_pPageData->Control<CColorEdit>(CDialogData::kSecondaryAddress)->SetTextColor(kRed);
    FrameBuilder frame({.address = 1,
                        .identification = 0x000000AB,
                        .manufacturer = "ABC",
                        .version = 1,
                        .medium = 7},
                       28);
    // Two volume records, low byte first: 39 30 00 00 is 0x3039 = 12345 litres, shown as 12.345
    // m^3. The second has a two-byte value of 1.
    frame.Put(19, {0x04, 0x13, 0x39, 0x30, 0x00, 0x00, 0x02, 0x13, 0x01, 0x00});
    Receive(frame.Build());

    CMsflexgriddata* grid = dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid);
    // The header and one row for each of the two records; a note would add a fourth row.
    ASSERT_EQ(grid->Rows(), 3);
    EXPECT_EQ(grid->TextMatrix(1, 0), "1");
    EXPECT_EQ(grid->TextMatrix(1, 1), "12.345");
    EXPECT_EQ(grid->TextMatrix(1, 2), "m^3");
    EXPECT_EQ(grid->TextMatrix(1, 3), "Volume");
    EXPECT_EQ(grid->TextMatrix(2, 0), "2");
    // The alignment is read from the Qt model, where the cell selected by SetRow and SetCol must
    // have received it.
    EXPECT_EQ(grid->model()->index(1, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    CDialogData& page = *dlg.m_pPageData;
    EXPECT_EQ(EditText(&page, CDialogData::kPrimaryAddress), "1");
    // Identifications are padded to eight digits, and a hexadecimal digit appears in lower case.
    EXPECT_EQ(EditText(&page, CDialogData::kSecondaryAddress), "000000ab");
    EXPECT_EQ(page.Control<CColorEdit>(CDialogData::kSecondaryAddress)->TextColor(), kBlack);
    EXPECT_EQ(EditText(&page, CDialogData::kManufacturer), "ABC");
    EXPECT_EQ(EditText(&page, CDialogData::kVersion), "1");
    EXPECT_EQ(EditText(&page, CDialogData::kMedium), "7");

    // An answer without records must leave only the header, not the two rows from before.
    Receive(FrameBuilder({.manufacturer = "ABC", .version = 1}, 18).Build());
    EXPECT_EQ(grid->Rows(), 1);
}

TEST_F(AnswerPagesTest, ActivationOpensTheTabThatFitsTheMeter) {
    struct Case {
        RxBuffer frame;
        const char* caption;
        QWidget* page;
    };
    // The page depends on manufacturer and version together. Version 131 sends the frame of a
    // pulse counter but opens the generic page, and version 67 opens the NOXA page for one
    // manufacturer code and the generic page for another.
    const Case cases[] = {
        {PulseCounterFrame({.address = 10, .version = 120}, 10, 900), "QEX M-Bus-Gerät",
         dlg.m_pPageQEX},
        {PulseCounterFrame({.address = 11, .version = 209}, 3, 900), "QEX M-Bus-Gerät",
         dlg.m_pPageQEX},
        {NoxaFrame({.address = 5, .manufacturer = "MUZ", .version = 67}, {}), "NOXA M-Bus-Gerät",
         dlg.m_pPageNOXA},
        {PulseCounterFrame({.address = 12, .version = 131}, 10, 900), "M-Bus-Gerät",
         dlg.m_pPageData},
        {NoxaFrame({.address = 5, .manufacturer = "HOK", .version = 67}, {}), "M-Bus-Gerät",
         dlg.m_pPageData},
    };
    for (const Case& c : cases) {
        // Both flags are set in each round, so that finding one cleared proves that this
        // activation did it. Closing the device tabs makes the third caption belong to the current
        // case and not to the one before.
        dlg.m_pPageQEX->m_bShowGenericTab = true;
        dlg.m_pPageNOXA->m_bShowGenericTab = true;
        dlg.CloseDeviceTabs();
        Activate(c.frame);
        EXPECT_EQ(TabCaptions(),
                  (QStringList{"Info", "M-Bus-Netzwerk", QString::fromUtf8(c.caption)}));
        // Index 2 is the third tab, after the two that are always expected in front.
        EXPECT_EQ(Tabs().GetCurSel(), 2);
        EXPECT_EQ(ShownPages(), std::vector<QWidget*>{c.page});
        if (c.page == dlg.m_pPageQEX) {
            EXPECT_FALSE(dlg.m_pPageQEX->m_bShowGenericTab);
            EXPECT_FALSE(
                qobject_cast<QCheckBox*>(dlg.m_pPageQEX->Control(CDialogQEX::kShowGenericTab))
                    ->isChecked());
        }
        if (c.page == dlg.m_pPageNOXA) {
            EXPECT_FALSE(dlg.m_pPageNOXA->m_bShowGenericTab);
        }
    }
}

TEST_F(AnswerPagesTest, ActivationTakesTheIdentificationFromTheMeterGridRow) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    IMeterGrid& grid = dlg.MeterGrid();
    // The grid row now differs from the stored frame, which tells the two sources apart. Of
    // "17abc" the leading number 17 is used, and "1234" is padded to "00001234".
    grid.SetTextMatrix(1, 1, "17abc");
    grid.SetTextMatrix(1, 2, "1234");
    dlg.CloseDeviceTabs();
    // Entries count from 0 and grid rows from 1, so entry 0 belongs to row 1.
    dlg.ShowListEntry(0);
    EXPECT_EQ(dlg.m_pPageData->m_nPrimaryAddress, 17);
    EXPECT_EQ(dlg.m_pPageQEX->m_strSecondaryAddress, "00001234");
    EXPECT_EQ(EditText(dlg.m_pPageNOXA, CDialogNOXA::kSecondaryAddress), "00001234");
    // The grid and the entry stay as they were.
    EXPECT_EQ(grid.TextMatrix(1, 2), "1234");
    // Byte 5 of an M-Bus long frame is the address; the stored frame still has 10 although the
    // pages took 17.
    EXPECT_EQ(dlg.m_DeviceList.Entry(0)->at(5), 10);
}

TEST_F(AnswerPagesTest, ActivationOfAHandAddedRowIsAGenericMeterWithTheRowsIdentification) {
    // A row added by hand has no answer behind it, so its identification can come only from the
    // grid. The data grid then shows just its header row.
    dlg.m_DeviceList.AddRow();
    ASSERT_EQ(dlg.m_DeviceList.Count(), 1);
    dlg.MeterGrid().SetTextMatrix(1, 2, "87654321");
    dlg.m_nActiveRow = 1;
    dlg.ShowListEntry(0);
    EXPECT_EQ(TabCaptions().value(2), "M-Bus-Gerät");
    EXPECT_EQ(dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid)->Rows(), 1);
    EXPECT_EQ(dlg.m_pPageData->m_strSecondaryAddress, "87654321");
}

TEST_F(AnswerPagesTest, AnswerWhileARowIsActiveRefreshesThatRowAndItsEntry) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    // A second meter in row 2, so that the check on its address below shows the answer changed
    // only the active row.
    dlg.m_DeviceList.AddFoundDevice(PulseCounterFrame({.address = 11, .version = 205}, 3, 900));
    // Marks the identification cell as edited; the answer must bring back the default colour along
    // with the new text.
    dlg.MeterGrid().SetCellForeColor(1, 2, kCellColorRed);
    const RxBuffer answer = PulseCounterFrame(
        {.address = 7, .identification = 0x11223344, .version = 121, .medium = 3}, 10, 900);
    Receive(answer);
    IMeterGrid& grid = dlg.MeterGrid();
    EXPECT_EQ(grid.TextMatrix(1, 1), "7");
    EXPECT_EQ(grid.TextMatrix(1, 2), "11223344");
    EXPECT_EQ(grid.TextMatrix(1, 4), "121");
    EXPECT_EQ(grid.TextMatrix(1, 5), "3");
    EXPECT_EQ(grid.CellForeColor(1, 2), kCellColorDefault);
    // The list entry holds the raw frame, and it has to be replaced together with the visible row,
    // or a later activation would show the old answer.
    EXPECT_TRUE(
        std::equal(answer.begin(), answer.begin() + 255, dlg.m_DeviceList.Entry(0)->begin()));
    EXPECT_EQ(grid.TextMatrix(2, 1), "11");

    // Row 0 means that no meter is active. The answer from address 9 must then leave row 1 at 7.
    dlg.m_nActiveRow = 0;
    Receive(PulseCounterFrame({.address = 9, .version = 120}, 10, 900));
    EXPECT_EQ(grid.TextMatrix(1, 1), "7");
}

TEST_F(AnswerPagesTest, EntryBeyondTheListIsReportedAndChangesNothing) {
    Receive(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    // Counted after the first answer, so that only the lines of the two faulty calls below are
    // added.
    const std::size_t lines = dlg.CommLog().Lines().size();

    dlg.ShowListEntry(0);  // the list is empty
    dlg.m_nActiveRow = 3;  // a row the list no longer has
    Receive(PulseCounterFrame({.address = 11, .version = 205}, 3, 60));

    // One line for each call: the entry of the empty list and the answer for row 3.
    EXPECT_EQ(dlg.CommLog().Lines().size(), lines + 2);
    // rfind with position 0 tests only the beginning of the line, so a result of 0 means that it
    // starts with this text.
    EXPECT_EQ(dlg.CommLog().Lines().back().rfind("Programmfehler: ", 0), 0u);
    // The second answer came from address 11 and a PX-7T. The page still shows 10 and the PX-40A,
    // so the answer was dropped before it reached any page.
    EXPECT_EQ(dlg.m_pPageQEX->m_nPrimaryAddress, 10);
    EXPECT_EQ(dlg.m_pPageQEX->Control<CLabel1>(CDialogQEX::kModelLabel)->Caption(),
              "FENRIK PX-40A");
    EXPECT_EQ(Tabs().GetItemCount(), 2);
}

TEST_F(AnswerPagesTest, MakerAnswersAddALineToTheMeasurementLog) {
    QTemporaryDir folder;
    const std::string path = folder.filePath("zlog.csv").toStdString();
    // The file exists with a header before the window writes, so the answers must be appended. The
    // unnamed stream closes at the end of the statement, before the first answer arrives.
    std::ofstream(path) << "header\r\n";
    dlg.m_strLogFile = path;

    Receive(
        PulseCounterFrame({.address = 3, .identification = 0x12345678, .version = 120}, 10, 900));
    Receive(PulseCounterFrame({.address = 11, .version = 205}, 3, 900));
    Receive(NoxaFrame({.address = 5, .version = 110}, {}));
    Receive(FrameBuilder({.manufacturer = "ABC", .version = 1}, 18).Build());  // no line

    // Binary mode keeps the carriage returns, and getline splits only at the line feed, so each
    // line still ends in '\r'.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(content, line)) {
        lines.push_back(line);
    }
    // The header and three maker answers; the generic answer adds nothing.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("15.12.26,10:00:00,3,12345678,QEX,1000007,100,0.500,", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[1].back(), '\r');
    // Each field is followed by a comma, the last one too: 5 leading fields plus 10 counters with
    // 3 values give 35. Three counters give 5 + 9 = 14, and the NOXA line has 5 + 18.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 35);
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 14);
    EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), ','), 5 + 18);
}

TEST_F(AnswerPagesTest, PolledPulseCounterOnTheSimulatedBusReachesItsPage) {
    Activate(
        PulseCounterFrame({.address = 10, .identification = 0x30000010, .version = 120}, 10, 900));
    // Empties the reading that Activate has put there, so a text found later can come only from
    // the polled answer.
    dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid)->SetTextMatrix(1, 1, "");
    ASSERT_TRUE(dlg.Engine().SendReqUd2(10));
    // Lets simulated time pass so that the request is sent, answered and decoded; without it
    // nothing would have arrived when the cell is read.
    clock.RunFor(3000);
    // Checks only that a reading came, since the simulated meter supplies its value and not the
    // frame above.
    EXPECT_FALSE(
        dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid)->TextMatrix(1, 1).isEmpty());
    EXPECT_EQ(EditText(dlg.m_pPageQEX, CDialogQEX::kStorageInterval), "900");
    EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, 2), "30000010");
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageQEX});
}

}  // namespace
}  // namespace qexconf::app_testing
