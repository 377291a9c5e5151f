#pragma once

#include <QDialog>

#include "shell/context.h"

class QLineEdit;

namespace operators {

// The login dialog. Shown modally by the main window when a source with
// operators is chosen; unloads itself on a successful check or Cancel.
class frmpassw : public QDialog {
    Q_OBJECT
public:
    explicit frmpassw(const shell::Context& ctx, QWidget* parent = nullptr);
    ~frmpassw() override;

    // Escape and the frame's close button end here too: whatever closes the
    // dialog without a login takes the Cancel path, so the source never stays
    // selected without one.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Codice_KeyDown(int key);
    void Password_KeyDown(int key);
    void CmdContinua_Click();
    void CancelButton_Click();

    shell::Context m_ctx;
    QLineEdit* m_codice = nullptr;    // owned by the widget tree
    QLineEdit* m_password = nullptr;  // owned by the widget tree
    bool m_unloaded = false;
};

// Creates a fresh login dialog and shows it modally.
void ShowLogin(const shell::Context& ctx);

}  // namespace operators
