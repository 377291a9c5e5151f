#include "dbfiles/destfile.h"

#include <QLineEdit>

#include "shell/auditlog.h"
#include "shell/placement.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"
#include "dbfiles/fileops.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/twips.h"

namespace dbfiles {

DestFile::DestFile(const shell::Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName("DestFile");
    setWindowTitle(QString());
    setFont(gui::font(QStringLiteral("MS Sans Serif"), 8.25, true));
    gui::setFixedClientSize(*this, 6945, 1680);

    auto* panel = new gui::Panel3D(this);
    panel->setObjectName("Panel3D1");
    gui::place(*panel, 0, 0, 6945, 1695);

    auto* label = new gui::Label(QStringLiteral("Destination File  :"), panel);
    gui::nameControl(*label, QStringLiteral("Destinationfile"));
    gui::place(*label, 240, 480, 1695, 255);

    m_fileName = new QLineEdit(panel);
    gui::nameControl(*m_fileName, QStringLiteral("FileName"), *label);
    label->setBuddy(m_fileName);
    gui::place(*m_fileName, 1920, 360, 4695, 375);

    auto* copy = new gui::CommandButton3D(QStringLiteral("Copy"), panel);
    gui::place(*copy, 1440, 960, 1455, 495);
    auto* cancel = new gui::CommandButton3D(QStringLiteral("Cancel"), panel);
    gui::place(*cancel, 4080, 960, 1455, 495);
    gui::nameControl(*copy, QStringLiteral("CopyButton"));
    gui::nameControl(*cancel, QStringLiteral("CancelButton"));

    setTabOrder(m_fileName, copy);
    setTabOrder(copy, cancel);

    connect(copy, &QPushButton::clicked, this, &DestFile::CopyButton_Click);
    connect(cancel, &QPushButton::clicked, this, &DestFile::CancelButton_Click);

    Form_Load();
}

void DestFile::Form_Load() {
    shell::CenterOnBase(m_ctx.state, *this);
    m_fileName->setText(QStringLiteral(".mdb"));
    m_fileName->setFocus();
}

void DestFile::CopyButton_Click() {
    m_ctx.ui.setPointer(*this, gui::PointerHourglass);
    shell::runReported(m_ctx.ui, [&] { CopyToDestination(m_ctx, m_fileName->text()); });
    m_ctx.ui.setPointer(*this, gui::PointerDefault);
    accept();
}

// Leaves DestFileName and CopyEventsMode as they are; so does the frame's
// close button, which rejects the dialog the same way.
void DestFile::CancelButton_Click() {
    reject();
}

void CopyToDestination(const shell::Context& ctx, const QString& name) {
    if (ctx.state.CopyEventsMode) {
        // Copy Events only needs the name; it does the copying itself.
        ctx.state.DestFileName = name;
        return;
    }
    shell::AuditScope audit(QStringLiteral("copy-database"), {ctx.main.sourceCaption(), name});
    if (!mayWriteDestination(ctx, name)) {
        // Refused or not confirmed: nothing was closed or written.
        ctx.state.DestFileName.clear();
        return;
    }
    shell::CloseSourceDbsReported(ctx);
    if (CopySourceDb(ctx, name)) {
        audit.ok();
        ctx.ui.message("Copy of " + ctx.main.sourceCaption() + " in " + name + " completed!",
                       gui::Icon::Information);
    } else {
        ctx.state.DestFileName.clear();
    }
    shell::RefreshSourceDbsReported(ctx);
}

bool ShowDestFile(const shell::Context& ctx) {
    DestFile dialog(ctx);
    return ctx.ui.showModal(dialog) == QDialog::Accepted;
}

}  // namespace dbfiles
