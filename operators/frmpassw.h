#pragma once

#include <QDialog>

#include "app/context.h"

namespace operators {

// The login dialog. Shown modally by the main window when a source with
// operators is chosen; unloads itself on a successful check or Cancel.
class frmpassw : public QDialog {
    Q_OBJECT
public:
    explicit frmpassw(const app::Context& ctx, QWidget* parent = nullptr);
    ~frmpassw() override;

private:
    struct Controls;
    app::Context m_ctx;
    Controls* m_controls = nullptr;  // owned by the widget tree
};

// Creates a fresh login dialog and shows it modally.
void ShowLogin(const app::Context& ctx);

}  // namespace operators
