#include "pages/dialog_noxa.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/my_group.h"
#include "link/prompts.h"
#include "ui_dialog_noxa.h"

namespace {

constexpr qexconf::GridColumn kPhaseGridColumns[] = {
    {2, 5, nullptr}, {1, 5, "Phase 1"}, {1, 5, "Phase 2"}, {1, 5, "Phase 3"}};
constexpr const char* kPhaseRowTexts[] = {"Energie, Wh",        "Wirkleistung, W",
                                          "Blindleistung, VAr", "Spannung, V",
                                          "Strom, A",           "Phasenverschiebung, °"};

constexpr qexconf::GridColumn kManufacturerGridColumns[] = {{1, 2, nullptr}, {1, 2, nullptr}};
// Row 0 included: the manufacturer grid has no fixed row.
constexpr const char* kManufacturerRowTexts[] = {
    "Kostenstelle",   "Software Version", "Bootloader Version", "RVM HW Version",
    "Temperatur, °C", "Schreibschutz",    "Hardware Version"};

}  // namespace

CDialogNOXA::CDialogNOXA(qexconf::IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_Prompts(prompts), m_pUi(std::make_unique<Ui::DialogNOXA>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    CEditGrid* phases = PhaseGrid();
    phases->SetRows(7);
    phases->SetCols(4);
    phases->SetFixedRows(1);
    phases->SetFixedCols(1);
    CEditGrid* manufacturer = ManufacturerGrid();
    manufacturer->SetRows(7);
    manufacturer->SetCols(2);
    manufacturer->SetFixedRows(0);
    manufacturer->SetFixedCols(1);

    RefreshControls();
}

CDialogNOXA::~CDialogNOXA() = default;

QPushButton* CDialogNOXA::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
CEditGrid* CDialogNOXA::PhaseGrid() const {
    return m_pUi->ctrl1085;
}
CEditGrid* CDialogNOXA::ManufacturerGrid() const {
    return m_pUi->ctrl1095;
}
QComboBox* CDialogNOXA::BaudCombo() const {
    return m_pUi->ctrl1076;
}
QComboBox* CDialogNOXA::BaseAddressCombo() const {
    return m_pUi->ctrl1099;
}
QComboBox* CDialogNOXA::S0ConfigCombo() const {
    return m_pUi->ctrl1097;
}
CColorEdit* CDialogNOXA::TransformerRatioEdit() const {
    return m_pUi->ctrl1093;
}
CMyGroup* CDialogNOXA::RatioGroup() const {
    return m_pUi->ctrl1109;
}
CMyGroup* CDialogNOXA::S0Group() const {
    return m_pUi->ctrl1110;
}

QCheckBox* CDialogNOXA::StatusBox(int bit) const {
    if (bit < 0 || bit > 7) {
        return nullptr;
    }
    return m_Controls.As<QCheckBox>(kStatusBit0 - bit);
}

void CDialogNOXA::InitControls() {
    qexconf::FillCombo(BaudCombo(), kBaudTexts, QString::fromLatin1(kBaudTexts[kDefaultBaudIndex]));

    QComboBox* base = BaseAddressCombo();
    base->clear();
    for (int address = kFirstBaseAddress; address <= kLastBaseAddress;
         address += kBaseAddressStep) {
        base->addItem(QString::number(address));
    }
    base->setCurrentIndex(0);

    qexconf::FillCombo(S0ConfigCombo(), kS0ConfigTexts, QString::fromLatin1(kS0ConfigTexts[0]));

    CEditGrid* phases = PhaseGrid();
    qexconf::LayOutGridColumns(phases, kPhaseGridColumns);
    for (int row = 1; row <= static_cast<int>(std::size(kPhaseRowTexts)); ++row) {
        phases->SetTextMatrix(row, 0, QString::fromUtf8(kPhaseRowTexts[row - 1]));
    }
    phases->m_NonEditableCols.clear();

    CEditGrid* manufacturer = ManufacturerGrid();
    qexconf::LayOutGridColumns(manufacturer, kManufacturerGridColumns);
    for (int row = 0; row < static_cast<int>(std::size(kManufacturerRowTexts)); ++row) {
        manufacturer->SetTextMatrix(row, 0, QString::fromUtf8(kManufacturerRowTexts[row]));
    }
    manufacturer->m_NonEditableCols.clear();
}

bool CDialogNOXA::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(m_pUi->ctrl1093, m_nTransformerRatio);
    exchange.Text(m_pUi->ctrl1075, m_strSecondaryAddress);
    exchange.Text(m_pUi->ctrl1082, m_strManufacturer);
    exchange.Byte(m_pUi->ctrl1084, m_nVersion);
    exchange.Byte(m_pUi->ctrl1083, m_nMedium);
    exchange.Check(m_pUi->ctrl1091, m_bShowGenericTab);
    exchange.IntRange(m_pUi->ctrl1090, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->ctrl1075, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        exchange.Check(StatusBox(7 - index), m_bStatusFlags[index]);
    }
    return exchange.Ok();
}

void CDialogNOXA::RefreshControls() {
    m_pUi->ctrl1093->setText(QString::number(m_nTransformerRatio));
    m_pUi->ctrl1075->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->ctrl1082->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->ctrl1084->setText(QString::number(m_nVersion));
    m_pUi->ctrl1083->setText(QString::number(m_nMedium));
    m_pUi->ctrl1091->setChecked(m_bShowGenericTab != 0);
    m_pUi->ctrl1090->setText(QString::number(m_nPollInterval));
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        StatusBox(7 - index)->setChecked(m_bStatusFlags[index] != 0);
    }
}
