#include "pages/dialog_qex.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "link/prompts.h"
#include "link/serial_line.h"
#include "ui_dialog_qex.h"

namespace {

constexpr qexconf::GridColumn kCounterGridColumns[] = {
    {1, 13, nullptr}, {4, 13, "Zählerstand"}, {4, 13, "Momentanwert"}, {4, 13, "Impulskonstante"}};

const QColor kReadOnlyBackColor(220, 220, 220);

}  // namespace

CDialogQEX::CDialogQEX(qexconf::IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_Prompts(prompts), m_pUi(std::make_unique<Ui::DialogQEX>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    m_GridCounters = m_pUi->ctrl1011;
    m_GridCounters->SetRows(kCounterGridRows);
    m_GridCounters->SetCols(4);
    m_GridCounters->SetFixedRows(1);
    m_GridCounters->SetFixedCols(1);

    RefreshControls();
}

CDialogQEX::~CDialogQEX() = default;

QPushButton* CDialogQEX::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
QComboBox* CDialogQEX::BaudCombo() const {
    return m_pUi->ctrl1043;
}
CColorEdit* CDialogQEX::StorageIntervalEdit() const {
    return m_pUi->ctrl1012;
}
CColorEdit* CDialogQEX::PrimaryAddressEdit() const {
    return m_pUi->ctrl1039;
}
CColorEdit* CDialogQEX::SecondaryAddressEdit() const {
    return m_pUi->ctrl1041;
}
CLabel1* CDialogQEX::ModelLabel() const {
    return m_pUi->ctrl1070;
}
CImage* CDialogQEX::Picture(int ctrlId) const {
    return m_Controls.As<CImage>(ctrlId);
}
QGroupBox* CDialogQEX::Group(int ctrlId) const {
    return m_Controls.As<QGroupBox>(ctrlId);
}

void CDialogQEX::InitControls() {
    QComboBox* baud = BaudCombo();
    baud->clear();
    for (const qexconf::BaudRate& rate : qexconf::kBaudRates) {
        baud->addItem(QString::fromLatin1(rate.text));
    }
    baud->setCurrentIndex(qexconf::kDefaultBaudIndex);

    qexconf::LayOutGridColumns(m_GridCounters, kCounterGridColumns);
    // The momentary values are measured by the meter and cannot be written back.
    m_GridCounters->SetCol(kColMomentary);
    for (int row = 1; row < kCounterGridRows; ++row) {
        m_GridCounters->SetRow(row);
        m_GridCounters->SetCellBackColor(kReadOnlyBackColor);
    }
    m_GridCounters->m_NonEditableCols = {kColMomentary};
}

bool CDialogQEX::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(m_pUi->ctrl1012, m_nStorageInterval);
    exchange.Byte(m_pUi->ctrl1039, m_nPrimaryAddress);
    exchange.Text(m_pUi->ctrl1041, m_strSecondaryAddress);
    exchange.Text(m_pUi->ctrl1046, m_strManufacturer);
    exchange.Byte(m_pUi->ctrl1047, m_nVersion);
    exchange.Byte(m_pUi->ctrl1048, m_nMedium);
    exchange.Check(m_pUi->ctrl1049, m_bShowGenericTab);
    exchange.IntRange(m_pUi->ctrl1013, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->ctrl1041, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    exchange.Range(m_nStorageInterval, kStorageIntervalMin, kStorageIntervalMax, m_pUi->ctrl1012);
    return exchange.Ok();
}

void CDialogQEX::RefreshControls() {
    m_pUi->ctrl1012->setText(QString::number(m_nStorageInterval));
    m_pUi->ctrl1039->setText(QString::number(m_nPrimaryAddress));
    m_pUi->ctrl1041->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->ctrl1046->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->ctrl1047->setText(QString::number(m_nVersion));
    m_pUi->ctrl1048->setText(QString::number(m_nMedium));
    m_pUi->ctrl1049->setChecked(m_bShowGenericTab != 0);
    m_pUi->ctrl1013->setText(QString::number(m_nPollInterval));
}
