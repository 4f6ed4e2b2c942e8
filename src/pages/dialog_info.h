#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class CDialogInfo;
}

class CImage;

// Tab "Info": one picture of an M-Bus network; no fields, no commands.
class CDialogInfo : public QWidget {
    Q_OBJECT

public:
    explicit CDialogInfo(QWidget* parent = nullptr);
    ~CDialogInfo() override;

    // Nothing to take over or refresh; present so every page can be treated alike.
    bool TakeOverFields() { return true; }
    void RefreshControls() {}

    CImage* Picture() const;

private:
    std::unique_ptr<Ui::CDialogInfo> m_pUi;
};

namespace qexconf {
// The pictures live in the static library qexconf_controls; a static library's resources
// are only linked in when the program registers them. Call once after QApplication is
// constructed (CDialogInfo's constructor calls it too).
void InitControlsResources();
}  // namespace qexconf
