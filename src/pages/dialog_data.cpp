#include "pages/dialog_data.h"

#include <QComboBox>
#include <QPushButton>

#include "controls/color_edit.h"
#include "controls/field_exchange.h"
#include "controls/msflexgrid.h"
#include "link/prompts.h"
#include "link/serial_line.h"
#include "ui_dialog_data.h"

namespace {

constexpr qexconf::GridColumn kDataGridColumns[] = {
    {1, 15, nullptr}, {4, 15, "Wert"}, {2, 15, "Einheit"}, {8, 15, "Beschreibung"}};

}  // namespace

CDialogData::CDialogData(qexconf::IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_Prompts(prompts), m_pUi(std::make_unique<Ui::DialogData>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    // The records grid grows with the answer; the template holds the header row only.
    CMsflexgriddata* grid = DataGrid();
    grid->SetRows(1);
    grid->SetCols(4);
    grid->SetFixedRows(1);
    grid->SetFixedCols(1);

    RefreshControls();
}

CDialogData::~CDialogData() = default;

QPushButton* CDialogData::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
CMsflexgriddata* CDialogData::DataGrid() const {
    return m_pUi->ctrl1052;
}
QComboBox* CDialogData::BaudCombo() const {
    return m_pUi->ctrl1028;
}
QComboBox* CDialogData::CustomStringCombo() const {
    return m_pUi->ctrl1032;
}
CColorEdit* CDialogData::PrimaryAddressEdit() const {
    return m_pUi->ctrl1006;
}
CColorEdit* CDialogData::SecondaryAddressEdit() const {
    return m_pUi->ctrl1007;
}

void CDialogData::InitControls() {
    QComboBox* baud = BaudCombo();
    baud->clear();
    for (const qexconf::BaudRate& rate : qexconf::kBaudRates) {
        baud->addItem(QString::fromLatin1(rate.text));
    }
    baud->setCurrentIndex(qexconf::kDefaultBaudIndex);

    qexconf::LayOutGridColumns(DataGrid(), kDataGridColumns);
}

bool CDialogData::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Text(m_pUi->ctrl1007, m_strSecondaryAddress);
    exchange.Byte(m_pUi->ctrl1006, m_nPrimaryAddress);
    exchange.Text(m_pUi->ctrl1008, m_strManufacturer);
    exchange.Byte(m_pUi->ctrl1009, m_nVersion);
    exchange.Byte(m_pUi->ctrl1029, m_nMedium);
    exchange.Text(m_pUi->ctrl1032->currentText(), m_strCustom);
    exchange.IntRange(m_pUi->ctrl1068, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->ctrl1007, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    return exchange.Ok();
}

void CDialogData::RefreshControls() {
    m_pUi->ctrl1007->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->ctrl1006->setText(QString::number(m_nPrimaryAddress));
    m_pUi->ctrl1008->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->ctrl1009->setText(QString::number(m_nVersion));
    m_pUi->ctrl1029->setText(QString::number(m_nMedium));
    m_pUi->ctrl1032->setEditText(QString::fromStdString(m_strCustom));
    m_pUi->ctrl1068->setText(QString::number(m_nPollInterval));
}
