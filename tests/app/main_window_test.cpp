/*
 * Drives the main dialog as an operator would and reads back captions, visible pages, grids, the
 * log and the bus traffic. Most tests bring in a meter with Activate, which takes a ready-made
 * frame, or send a request through dlg.Engine(). Time is virtual, so answers, time-outs and poll
 * rounds arrive when the clock is run forward, and a check made before that sees the earlier
 * state. Answers to questions come from a queue in prompts that has to be filled before the click
 * that asks.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/version.h"
#include "app_fixture.h"
#include "controls/edit_grid.h"
#include "frames.h"
#include "operator/operator_texts.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace qexconf::app_testing {
namespace {

// Compares by the text shown, so a check does not depend on where a list keeps an entry. With
// nothing selected, Qt returns an empty string for a list that is not editable.
QString Selected(QComboBox* combo) {
    return combo->currentText();
}

using MainWindowTest = AppTest;

TEST_F(MainWindowTest, StartsWithInfoSelectedTwoTabsAndTheLogHidden) {
    EXPECT_EQ(dlg.windowTitle(),
              QString::fromUtf8("M-Bus-Konfigurationssoftware QEXconf       Version ") +
                  QString::fromLatin1(kVersion));
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}));
    EXPECT_EQ(Tabs().GetCurSel(), 0);
    // ShownPages lists the visible pages, so equality with a one-element vector also proves that
    // no other page is showing.
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageInfo});

    EXPECT_EQ(dlg.width(), 635);
    EXPECT_EQ(dlg.m_nFullHeight, 668);
    EXPECT_EQ(dlg.height(), 571);  // 668 × 0.855, truncated
    EXPECT_FALSE(dlg.m_bShowLog);
    EXPECT_FALSE(dlg.ShowLogBox()->isChecked());
    EXPECT_TRUE(dlg.LogList()->isHidden());
    EXPECT_TRUE(dlg.ClearLogButton()->isHidden());

    EXPECT_EQ(dlg.m_nProtectAddress, 254);
    EXPECT_TRUE(dlg.m_strLogFile.empty());
    // Grid row 0 holds the headers and meters start at row 1, so an active row of 0 stands for no
    // activated meter.
    EXPECT_EQ(dlg.m_nActiveRow, 0);
    EXPECT_EQ(dlg.m_DeviceList.Count(), 0);
}

TEST_F(MainWindowTest, ListsStartFilledWithTheirDefaultSelections) {
    // Entry i is labelled COM(i+1): index 18 is COM19, and index 2, used by the port failure
    // tests, is COM3.
    QComboBox* port = dlg.m_pPageDevice->PortCombo();
    ASSERT_EQ(port->count(), 19);
    EXPECT_EQ(port->itemText(18), "COM19");
    EXPECT_EQ(Selected(port), "COM1");

    const QStringList rates{"300", "600", "1200", "2400", "4800", "9600", "19200", "38400"};
    // These three pages offer the same eight rates in the same order, which lets one index mean
    // the same rate in each of them: 3 is 2400, 5 is 9600, 6 is 19200. The NOXA page has a shorter
    // list of its own and is checked separately.
    for (QComboBox* baud : {dlg.m_pPageDevice->BaudCombo(), dlg.m_pPageData->BaudCombo(),
                            dlg.m_pPageQEX->BaudCombo()}) {
        QStringList texts;
        for (int i = 0; i < baud->count(); ++i) {
            texts << baud->itemText(i);
        }
        EXPECT_EQ(texts, rates);
        EXPECT_EQ(Selected(baud), "2400");
    }
    EXPECT_EQ(dlg.m_pPageNOXA->BaudCombo()->count(), 3);
    EXPECT_EQ(Selected(dlg.m_pPageNOXA->BaudCombo()), "2400");

    // The checked entries fit a step of four, so entry i reads 1 + 4 * i: entry 0 is 1, entry 1 is
    // 5 and entry 24 is 97.
    QComboBox* base = dlg.m_pPageNOXA->Control<QComboBox>(CDialogNOXA::kPrimaryAddress);
    ASSERT_EQ(base->count(), 25);
    EXPECT_EQ(base->itemText(1), "5");
    EXPECT_EQ(base->itemText(24), "97");
    EXPECT_EQ(Selected(base), "1");
    EXPECT_EQ(Selected(dlg.m_pPageNOXA->Control<QComboBox>(CDialogNOXA::kS0Config)), "Jumper");
}

TEST_F(MainWindowTest, GridsStartWithTheirHeaders) {
    // One expected cell: the grid, its position and the UTF-8 text. Row 0 entries are column
    // headings, column 0 entries are row headings.
    struct Header {
        CMsflexgriddata* grid;
        int row;
        int col;
        const char* text;
    };
    const Header headers[] = {
        {dlg.m_pPageDevice->MeterGrid(), 0, 1, "Primär"},
        {dlg.m_pPageDevice->MeterGrid(), 0, 6, "Info"},
        {dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid), 0, 1, "Zählerstand"},
        {dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid), 0, 3, "Impulskonstante"},
        {dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid), 0, 1, "Wert"},
        {dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid), 0, 3, "Beschreibung"},
        {dlg.m_pPageNOXA->Control<CEditGrid>(CDialogNOXA::kPhaseGrid), 0, 3, "Phase 3"},
        {dlg.m_pPageNOXA->Control<CEditGrid>(CDialogNOXA::kPhaseGrid), 6, 0,
         "Phasenverschiebung, °"},
        {dlg.m_pPageNOXA->Control<CEditGrid>(CDialogNOXA::kManufacturerGrid), 0, 0, "Kostenstelle"},
        {dlg.m_pPageNOXA->Control<CEditGrid>(CDialogNOXA::kManufacturerGrid), 6, 0,
         "Hardware Version"},
    };
    for (const Header& header : headers) {
        EXPECT_EQ(header.grid->TextMatrix(header.row, header.col), QString::fromUtf8(header.text));
    }
    // One header row plus ten meter rows, present even while the list is empty.
    EXPECT_EQ(dlg.m_pPageDevice->MeterGrid()->Rows(), 11);
    EXPECT_EQ(dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid)->CellBackColorAt(5, 2),
              QColor(220, 220, 220));
}

// Toggling the log changes only the height: 668 is the full height and 571 the reduced one, while
// the width stays 635. The second click has to restore the exact starting size, or the window
// would creep with each toggle.
TEST_F(MainWindowTest, KommunikationsverlaufShowsTheLogAndHidesItAgain) {
    dlg.ShowLogBox()->click();
    EXPECT_TRUE(dlg.m_bShowLog);
    EXPECT_EQ(dlg.height(), 668);
    EXPECT_FALSE(dlg.LogList()->isHidden());
    EXPECT_FALSE(dlg.ClearLogButton()->isHidden());

    dlg.ShowLogBox()->click();
    EXPECT_FALSE(dlg.m_bShowLog);
    EXPECT_EQ(dlg.height(), 571);
    EXPECT_TRUE(dlg.LogList()->isHidden());
    EXPECT_EQ(dlg.width(), 635);
}

// The request is logged at the moment it is sent, so two lines are there before the clock moves.
// The answer adds its lines once time runs.
TEST_F(MainWindowTest, LogListFollowsTheEngineAndLogLoeschenEmptiesIt) {
    ASSERT_TRUE(dlg.Engine().SendReqUd2(10));
    QAbstractItemModel* list = dlg.LogList()->model();
    const auto text = [list](int row) { return list->index(row, 0).data().toString(); };
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(text(0), "Tx Puffer:");
    // A short telegram: start byte 10, control 7B, address 0A (10), checksum 85, stop byte 16. The
    // checksum is the sum of control and address, 7B + 0A = 85. Each byte is followed by a space,
    // the last one included.
    EXPECT_EQ(text(1), "10 7B 0A 85 16 ");

    clock.RunFor(3000);  // the PX-40A answers
    ASSERT_GT(list->rowCount(), 4);
    EXPECT_EQ(text(2), "Rx Puffer:");
    // The newest line is kept current, so the list scrolls along with the traffic. With n lines
    // the current row is n - 1.
    EXPECT_EQ(dlg.LogList()->currentIndex().row(), list->rowCount() - 1);
    // The list shows one row per line of the communication log; a difference here means the view
    // missed an insertion or a removal.
    EXPECT_EQ(list->rowCount(), static_cast<int>(dlg.CommLog().Lines().size()));

    dlg.ClearLogButton()->click();
    EXPECT_EQ(list->rowCount(), 0);
    // Clearing an already empty log has to be harmless.
    dlg.ClearLogButton()->click();
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(MainWindowTest, EveryTabChangeLeavesExactlyTheSelectedPageVisible) {
    // A pulse counter plus the generic page gives the largest tab set used here, four tabs with
    // indexes 0 to 3.
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    dlg.ShowGenericTab();
    ASSERT_EQ(Tabs().GetItemCount(), 4);
    // The order mixes jumps over several tabs with steps forward and back, and no entry repeats
    // the one before it, so each round is a real change of page.
    for (int tab : {0, 3, 1, 2, 0, 2, 3}) {
        Tabs().SetCurSel(tab);
        EXPECT_EQ(ShownPages(), std::vector<QWidget*>{Tabs().Page(tab)}) << "tab " << tab;
        // The page's own origin, translated to tab control coordinates, has to fall on the corner
        // of the display area. A page left at another position would be visible but cover the
        // captions or leave a gap.
        EXPECT_EQ(Tabs().Page(tab)->mapTo(&Tabs(), QPoint(0, 0)), Tabs().DisplayArea().topLeft());
    }
}

// The generic tab is added last and selected at once. Hiding it returns to the maker's page, and
// closing the device tabs removes both.
TEST_F(MainWindowTest, GenericTabOfAPulseCounterComesAndGoesWithTheDeviceTabs) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk", "QEX M-Bus-Gerät"}));

    dlg.ShowGenericTab();
    EXPECT_EQ(TabCaptions(),
              (QStringList{"Info", "M-Bus-Netzwerk", "QEX M-Bus-Gerät", "M-Bus-Gerät"}));
    EXPECT_EQ(Tabs().GetCurSel(), 3);
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageData});
    // A second call finds the tab already there and must not add another, so the count stays 4.
    dlg.ShowGenericTab();
    EXPECT_EQ(Tabs().GetItemCount(), 4);

    dlg.HideGenericTab();
    EXPECT_EQ(Tabs().GetItemCount(), 3);
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageQEX});

    dlg.ShowGenericTab();
    dlg.CloseDeviceTabs();
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}));
    EXPECT_EQ(ShownPages().size(), 1u);
}

// The check box on a maker page opens and closes the generic tab on both the QEX and the NOXA
// page, but the NOXA page ignores it while it is polling.
TEST_F(MainWindowTest, MBusGeraetBoxesOfTheMakerPagesShowAndHideTheGenericTab) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    auto* qexBox = qobject_cast<QCheckBox*>(dlg.m_pPageQEX->Control(CDialogQEX::kShowGenericTab));
    qexBox->click();
    EXPECT_EQ(TabCaptions(),
              (QStringList{"Info", "M-Bus-Netzwerk", "QEX M-Bus-Gerät", "M-Bus-Gerät"}));
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageData});
    qexBox->click();
    EXPECT_EQ(Tabs().GetItemCount(), 3);

    Activate(NoxaFrame({.address = 5, .version = 110}, {}));
    auto* noxaBox =
        qobject_cast<QCheckBox*>(dlg.m_pPageNOXA->Control(CDialogNOXA::kShowGenericTab));
    // Polling has to be started by the page's own button here, because the block being checked
    // belongs to polling on the NOXA page.
    dlg.m_pPageNOXA->Button(CDialogNOXA::kPoll)->click();
    ASSERT_TRUE(dlg.Engine().IsPolling());
    noxaBox->click();
    EXPECT_EQ(Tabs().GetItemCount(), 3) << "polling on the NOXA page: the box is ignored";

    // Polling stopped elsewhere (another page's "Stop", a scan) frees the page: the box
    // works again at the next click.
    dlg.StopPolling();
    // The ignored click may have left the box checked. QCheckBox::setChecked does not emit
    // clicked(), so this only sets a known state, and the click below then turns the box on.
    noxaBox->setChecked(false);
    noxaBox->click();
    EXPECT_EQ(Tabs().GetItemText(3), "M-Bus-Gerät");
}

// Without an activated meter the call has no device to show, and the two fixed tabs stay alone.
TEST_F(MainWindowTest, GenericTabNeedsAnActivatedMeter) {
    dlg.ShowGenericTab();
    EXPECT_EQ(Tabs().GetItemCount(), 2);
}

// The new activation drops the generic tab as well as the pulse counter's page, so four tabs
// shrink to three and the NOXA page is selected.
TEST_F(MainWindowTest, ActivatingANoxaAfterAPulseCounterReplacesTheThirdTab) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    dlg.ShowGenericTab();
    Activate(NoxaFrame({.address = 5, .version = 110}, {}));
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk", "NOXA M-Bus-Gerät"}));
    EXPECT_EQ(Tabs().GetCurSel(), 2);
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageNOXA});
    // The table keeps all five pages, shown or not. The active maker page takes the third place
    // and the QEX page moves to the end, so tab index 2 leads to the right page.
    const CMyTabCtrl::PageTable expected{dlg.m_pPageInfo, dlg.m_pPageDevice, dlg.m_pPageNOXA,
                                         dlg.m_pPageData, dlg.m_pPageQEX};
    EXPECT_EQ(Tabs().GetPageTable(), expected);
}

// The rate travels both ways: a choice in the network page's list changes the line, and a change
// of the line updates the lists.
TEST_F(MainWindowTest, ChosenBaudRateIsShownInAllFourLists) {
    QComboBox* network = dlg.m_pPageDevice->BaudCombo();
    network->setCurrentIndex(6);
    EXPECT_EQ(Selected(dlg.m_pPageQEX->BaudCombo()), "19200");
    EXPECT_EQ(Selected(dlg.m_pPageData->BaudCombo()), "19200");
    // 19200 is not among the NOXA page's three rates. Its list then shows no selection (-1)
    // instead of a rate that the line no longer uses.
    EXPECT_EQ(dlg.m_pPageNOXA->BaudCombo()->currentIndex(), -1);
    EXPECT_EQ(dlg.Bus().Settings().baudIndex, 6) << "the line follows the network page's list";

    // The rate set anywhere else (a meter's new rate written, the search at every rate).
    dlg.Bus().SetBaudIndex(5);
    // 9600 is in the short list too, so its selection returns from -1.
    EXPECT_EQ(Selected(dlg.m_pPageNOXA->BaudCombo()), "9600");
    EXPECT_EQ(Selected(dlg.m_pPageQEX->BaudCombo()), "9600");
    EXPECT_EQ(Selected(network), "9600");
    EXPECT_EQ(dlg.Engine().Settings().baudIndex, 5);
}

TEST_F(MainWindowTest, ARateOutsideTheTableLeavesTheLineAndTheListsAlone) {
    // Valid indexes run from 0 to kBaudRateCount - 1, and these two calls use the nearest values
    // outside on either side. Both have to be dropped before they reach the line or a list.
    dlg.Bus().SetBaudIndex(-1);
    dlg.Bus().SetBaudIndex(qexconf::kBaudRateCount);
    EXPECT_EQ(Selected(dlg.m_pPageQEX->BaudCombo()), "2400");
    EXPECT_EQ(Selected(dlg.m_pPageDevice->BaudCombo()), "2400");
    EXPECT_EQ(dlg.Bus().Settings().baudIndex, qexconf::kDefaultBaudIndex);
}

TEST_F(MainWindowTest, AcknowledgedAddressesReachEntryGridAndPages) {
    // The frame gets another identification because the default one already reads as 12345678;
    // with it the update below would change nothing and prove nothing.
    Activate(
        PulseCounterFrame({.address = 10, .identification = 0x30000010, .version = 120}, 10, 900));
    dlg.UpdateSecondaryAddress("12345678");
    const DeviceEntry& entry = *dlg.m_DeviceList.Entry(0);
    // The number is stored as BCD with the lowest digit pair first, as in an M-Bus frame:
    // "12345678" becomes 78 56 34 12 in bytes 7 to 10 of the entry.
    EXPECT_EQ(entry[7], 0x78);
    EXPECT_EQ(entry[8], 0x56);
    EXPECT_EQ(entry[9], 0x34);
    EXPECT_EQ(entry[10], 0x12);
    EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, 2), "12345678");
    EXPECT_EQ(dlg.m_pPageQEX->m_strSecondaryAddress, "12345678");
    EXPECT_EQ(dlg.m_pPageData->m_strSecondaryAddress, "12345678");
    EXPECT_EQ(dlg.m_pPageNOXA->m_strSecondaryAddress, "12345678");

    dlg.UpdatePrimaryAddress(42);
    // Byte 5 of the stored frame is the primary address field, so the entry itself stays
    // consistent with the grid and the pages.
    EXPECT_EQ(dlg.m_DeviceList.Entry(0)->at(5), 42);
    EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, 1), "42");
    EXPECT_EQ(dlg.m_pPageQEX->m_nPrimaryAddress, 42);
    EXPECT_EQ(dlg.m_pPageData->m_nPrimaryAddress, 42);
    EXPECT_EQ(dlg.m_pPageNOXA->m_nPrimaryAddress, 42);
}

TEST_F(MainWindowTest, AddressUpdatesForARowBeyondTheListReachOnlyThePages) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    // A copy, so that later changes to the entry in the list can be detected by comparison.
    const DeviceEntry before = *dlg.m_DeviceList.Entry(0);
    std::uint8_t address = 40;
    // The list holds one meter, in row 1. Row 0 means none, row 2 is the first one past the end
    // and row 7 lies far beyond it. Entry index is row - 1, so none of them may be turned into an
    // access to the list.
    for (int row : {0, 2, 7}) {
        dlg.m_nActiveRow = row;
        // Each round uses new values, address 41 with 87654320, then 42 with 87654322, then 43
        // with 87654327, so a page still holding the previous round's value fails.
        const std::string identification = "8765432" + std::to_string(row);
        dlg.UpdatePrimaryAddress(++address);
        dlg.UpdateSecondaryAddress(identification);
        EXPECT_EQ(*dlg.m_DeviceList.Entry(0), before);
        EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, 1), "10");
        EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, 2), "12345678");
        // The meter took the new address all the same: the pages address it there.
        EXPECT_EQ(dlg.m_pPageData->m_nPrimaryAddress, address);
        EXPECT_EQ(dlg.m_pPageQEX->m_nPrimaryAddress, address);
        EXPECT_EQ(dlg.m_pPageNOXA->m_nPrimaryAddress, address);
        EXPECT_EQ(dlg.m_pPageData->m_strSecondaryAddress, identification);
        EXPECT_EQ(dlg.m_pPageQEX->m_strSecondaryAddress, identification);
        EXPECT_EQ(dlg.m_pPageNOXA->m_strSecondaryAddress, identification);
    }
}

// Leaving asks about the unsaved meter first. After the yes, the port is closed, the list and grid
// are emptied and the dialog ends as accepted.
TEST_F(MainWindowTest, BeendenClosesThePortAndEmptiesTheMeterList) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    // Sending opens the port, which gives the exit something to close.
    ASSERT_TRUE(dlg.Engine().SendReqUd2(10));
    ASSERT_TRUE(bus->IsOpen());
    prompts.yesNoAnswers.push_back(true);  // the found meter was never saved
    dlg.ExitButton()->click();
    EXPECT_FALSE(bus->IsOpen());
    EXPECT_EQ(dlg.m_DeviceList.Count(), 0);
    EXPECT_EQ(dlg.MeterGrid().Rows(), 11);
    EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, 2), "");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Polling and the other reading commands exclude each other, while Stop makes sense only during
// polling. The state is shared, so all three pages have to switch whichever one is visible.
TEST_F(MainWindowTest, PollingSwitchesTheButtonsOfAllThreeDevicePages) {
    struct Button {
        QPushButton* button;
        bool enabledWhilePolling;
    };
    const Button buttons[] = {
        {dlg.m_pPageQEX->Button(CDialogQEX::kPoll), false},
        {dlg.m_pPageQEX->Button(CDialogQEX::kLog), false},
        {dlg.m_pPageQEX->Button(CDialogQEX::kStop), true},
        {dlg.m_pPageData->Button(CDialogData::kPoll), false},
        {dlg.m_pPageData->Button(CDialogData::kStop), true},
        {dlg.m_pPageNOXA->Button(CDialogNOXA::kRead), false},
        {dlg.m_pPageNOXA->Button(CDialogNOXA::kPoll), false},
        {dlg.m_pPageNOXA->Button(CDialogNOXA::kLog), false},
        {dlg.m_pPageNOXA->Button(CDialogNOXA::kStop), true},
    };
    dlg.StartPolling(5);
    for (const Button& b : buttons) {
        // Ends the test before the pointer is used, in case an id has no button behind it.
        ASSERT_NE(b.button, nullptr);
        EXPECT_EQ(b.button->isEnabled(), b.enabledWhilePolling)
            << b.button->objectName().toStdString();
    }
    dlg.StopPolling();
    for (const Button& b : buttons) {
        // After the stop each button has to be in the opposite state, which catches one that was
        // fixed in its polling state from the start.
        EXPECT_EQ(b.button->isEnabled(), !b.enabledWhilePolling)
            << b.button->objectName().toStdString();
    }
}

// The same unanswered request is sent twice. The first time no device page is open and the
// received values stay; after an activation a device page is shown and the time-out clears them.
TEST_F(MainWindowTest, TimeOutEmptiesTheValueCellsOnlyWhileADevicePageIsShown) {
    CMsflexgriddata* data = dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid);
    CEditGrid* counters = dlg.m_pPageQEX->Control<CEditGrid>(CDialogQEX::kCounterGrid);
    // Receive fills the pages with values but opens no device page, which is the difference to
    // Activate further down.
    Receive(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    ASSERT_EQ(counters->TextMatrix(1, 1), "1000007");
    ASSERT_FALSE(data->TextMatrix(1, 1).isEmpty());

    ASSERT_TRUE(dlg.Engine().SendReqUd2(99));  // nobody there
    clock.RunFor(2500);
    EXPECT_EQ(dlg.m_pPageDevice->m_strStatus, "Keine Antwort");
    EXPECT_EQ(counters->TextMatrix(1, 1), "1000007");

    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    ASSERT_TRUE(dlg.Engine().SendReqUd2(99));
    clock.RunFor(2500);
    for (int row = 1; row < counters->Rows(); ++row) {
        // Columns 1 to 3 hold values. Column 0 holds the row number and has to survive the
        // clearing.
        for (int col = 1; col <= 3; ++col) {
            EXPECT_EQ(counters->TextMatrix(row, col), "") << row << "," << col;
        }
        EXPECT_EQ(counters->TextMatrix(row, 0), QString::number(row));
    }
    for (int row = 1; row < data->Rows(); ++row) {
        EXPECT_EQ(data->TextMatrix(row, 1), "");
        EXPECT_EQ(data->TextMatrix(row, 0), QString::number(row));
    }
}

TEST_F(MainWindowTest, BadPrimAdrIsReportedByTheNetworkPagesCommandsNotByTimeOuts) {
    dlg.show();
    // Keyboard focus is only meaningful once the window is really on the screen, so the focus
    // checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    QLineEdit* searchAddress =
        qobject_cast<QLineEdit*>(dlg.m_pPageDevice->Control(CDialogDevice::kSearchAddress));
    ASSERT_NE(searchAddress, nullptr);
    // 300 is outside 0 to 255. The text stays in the field unconverted, and only a command that
    // needs the address may complain about it.
    searchAddress->setText("300");
    QWidget* focusBefore = QApplication::focusWidget();

    ASSERT_TRUE(dlg.Engine().SendReqUd2(99));  // the device page's meter does not answer
    clock.RunFor(2500);
    EXPECT_EQ(dlg.m_pPageDevice->m_strStatus, "Keine Antwort");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(QApplication::focusWidget(), focusBefore) << "the focus stays on the device page";
    EXPECT_EQ(dlg.m_pPageDevice->m_nSearchAddress, 254) << "a bad text is not taken over";
    EXPECT_EQ(searchAddress->text(), "300") << "nor overwritten";

    prompts.yesNoAnswers.push_back(true);  // the activated meter was never saved
    // The search needs the address, so now the bad text is reported once and the focus goes to the
    // field to be corrected.
    dlg.m_pPageDevice->Button(CDialogDevice::kSearch)->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Geben Sie eine ganze Zahl zwischen 0 und 255 ein.");
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(QApplication::focusWidget(), searchAddress);
}

TEST_F(MainWindowTest, PortThatCannotBeOpenedIsReportedAndNothingIsSent) {
    dlg.m_pPageDevice->PortCombo()->setCurrentIndex(2);  // COM3: no bus there
    // The failure shows up in the return value as well as in the message, so a caller can stop
    // without looking at the prompts.
    EXPECT_FALSE(dlg.SendFrame(5));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "COM-Port Fehler!");
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Stop);
}

TEST_F(MainWindowTest, EnterReadsTheMeterOnEveryDevicePage) {
    dlg.show();
    struct Case {
        RxBuffer frame;
        bool genericTab;  // the generic page beside the maker page
        // Primary address that the request sent by Enter has to carry.
        std::uint8_t address;
    };
    const Case cases[] = {
        {PulseCounterFrame({.address = 10, .version = 120}, 10, 900), false, 10},
        {NoxaFrame({.address = 5, .manufacturer = "MUZ", .version = 67}, {}), false, 5},
        {PulseCounterFrame({.address = 12, .version = 131}, 10, 900), false, 12},
        {PulseCounterFrame({.address = 11, .version = 209}, 3, 900), true, 11},
    };
    for (const Case& c : cases) {
        Activate(c.frame);
        if (c.genericTab) {
            dlg.ShowGenericTab();
        }
        // Removes what the activation or the round before left in the record, so the comparison
        // sees only what Enter caused.
        bus->ClearTraffic();
        QTest::keyClick(&dlg, Qt::Key_Return);
        clock.RunFor(100);  // the telegram's time on the wire
        std::vector<std::vector<std::uint8_t>> sent;
        for (const auto& entry : bus->Traffic()) {
            // The record can hold other kinds of entries; only telegrams count. Comparing the
            // whole vector also proves that Enter sends exactly one request.
            if (entry.kind == sim::BusTraffic::Kind::Telegram) {
                sent.push_back(entry.bytes);
            }
        }
        EXPECT_EQ(sent, std::vector<std::vector<std::uint8_t>>{BuildReqUd2(c.address)})
            << TabCaptions().join(',').toStdString();
        EXPECT_TRUE(dlg.isVisible()) << "Enter never ends the program on a device page";
        // Together with the 100 ms above this gives each exchange five seconds to finish, so no
        // late answer falls into the next case.
        clock.RunFor(4900);
        dlg.CloseDeviceTabs();
    }
}

// A message box runs the event loop while the operator reads it: timers go on firing.
class ModalPrompts : public CScriptedPrompts {
public:
    explicit ModalPrompts(VirtualClock& clock) : m_Clock(clock) {}
    void Message(const std::string& text, MessageIcon icon) override {
        // The message is recorded before time runs on, so anything a timer reports meanwhile comes
        // after it in the list. When the message comes from a timer, this RunFor runs nested
        // inside the test's own.
        CScriptedPrompts::Message(text, icon);
        m_Clock.RunFor(10000);
    }

private:
    // Not owned; the clock has to outlive the prompts.
    VirtualClock& m_Clock;
};

// Builds its own dialog because the prompts have to be the modal kind. Clock, bus and prompts are
// declared before the dialog that refers to them, so they are destroyed after it.
TEST(PortFailureWhilePolling, ShowsOneBoxAndLeavesPollingOff) {
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    ModalPrompts prompts(clock);
    CQEXConfDlg dlg(clock, *bus, prompts);
    dlg.StartPolling(1);
    // Polling works with the good port first, so the box counted below can only come from the
    // change of port.
    clock.RunFor(1500);
    ASSERT_TRUE(prompts.messages.empty());
    dlg.m_pPageDevice->PortCombo()->setCurrentIndex(2);  // COM3: the converter is gone
    clock.RunFor(10000);
    // The box stays open for ten virtual seconds while timers fire. If polling were still on
    // during that time, the next round would fail too and add a second message.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "COM-Port Fehler!");
    EXPECT_FALSE(dlg.Engine().IsPolling());
    EXPECT_TRUE(dlg.m_pPageData->Button(CDialogData::kPoll)->isEnabled());
    EXPECT_FALSE(dlg.m_pPageData->Button(CDialogData::kStop)->isEnabled());
}

}  // namespace
}  // namespace qexconf::app_testing

namespace qexconf::app_testing {
namespace {

TEST_F(AppTest, OnlyTheMakerPagesStopEndsTheLogWhateverElseStopsPollingPausesIt) {
    // QTemporaryDir deletes the folder with the log when it goes out of scope.
    QTemporaryDir folder;
    const std::string path = folder.filePath("zlog.csv").toStdString();
    ASSERT_EQ(dlg.MeasurementLog().Start(path), LogFileResult::Written);
    dlg.m_pPageData->m_nPrimaryAddress = 99;  // nobody there: polling reads the generic page's
    dlg.StartPolling(5);
    clock.RunFor(2500);
    // A scan, an activation, the generic page's "Stop" or a port failure stop polling
    // through the engine: the log stays on and the status field says it waits.
    dlg.StopPolling();
    EXPECT_TRUE(dlg.MeasurementLog().IsOn());
    EXPECT_EQ(dlg.m_pPageDevice->m_strStatus, text::kLoggingPaused);
    // Ten seconds of pause: a log that kept writing on its own would leave extra lines here.
    clock.RunFor(10000);

    dlg.StartPolling(5);  // "Pollen" again: the same log goes on
    clock.RunFor(3000);
    // The maker page's Stop ends polling and log together, unlike StopPolling above, which only
    // pauses the log.
    dlg.m_pPageQEX->Button(CDialogQEX::kStop)->click();
    EXPECT_FALSE(dlg.Engine().IsPolling());
    EXPECT_FALSE(dlg.MeasurementLog().IsOn());
    EXPECT_NE(dlg.m_pPageDevice->m_strStatus, text::kLoggingPaused) << "Stop ends the log";
    clock.RunFor(10000);

    // Binary mode keeps the CR LF line ends as written.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const std::size_t header = bytes.find("\r\n") + 2;
    // One line per polling period and none from the pauses. The second period starts 2.5 + 10 =
    // 12.5 s after the first, which matches stamps 12 s apart. No meter answered, so the lines end
    // after the time.
    EXPECT_EQ(bytes.substr(header), "15.12.26,10:00:02\r\n15.12.26,10:00:14\r\n");
}

}  // namespace
}  // namespace qexconf::app_testing
