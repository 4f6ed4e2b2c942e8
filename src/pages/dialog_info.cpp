#include "pages/dialog_info.h"

#include "controls/image.h"
#include "ui_dialog_info.h"

// Q_INIT_RESOURCE names a function of the global namespace.
static void InitResourcesOfControls() {
    Q_INIT_RESOURCE(resources);
}

namespace qexconf {
void InitControlsResources() {
    InitResourcesOfControls();
}
}  // namespace qexconf

CDialogInfo::CDialogInfo(QWidget* parent) : QWidget(parent), m_pUi(new Ui::CDialogInfo) {
    qexconf::InitControlsResources();
    m_pUi->setupUi(this);
    // The page around the picture in the picture's own background colour.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf9));
    setPalette(colours);
    setAutoFillBackground(true);
    m_pUi->infoPicture->SetPicture(QStringLiteral(":/info.svg"));
}

CDialogInfo::~CDialogInfo() = default;

CImage* CDialogInfo::Picture() const {
    return m_pUi->infoPicture;
}
