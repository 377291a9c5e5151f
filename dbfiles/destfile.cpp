#include "dbfiles/destfile.h"

#include <QFileInfo>
#include <QLineEdit>

#include "dbfiles/accessimport.h"
#include "dbfiles/fileops.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/twips.h"
#include "shell/auditlog.h"
#include "shell/placement.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

namespace dbfiles {

namespace {

using enum gui::ControlType;

// The dialog's client area in twips.
constexpr float kWidth = 6945;
constexpr float kHeight = 1680;

// The dialog's controls, in twips. The panel fills the client area: drawn
// one pixel taller, its lower edge was cut off. The name box is known by the
// label before it.
constexpr gui::ControlDef kControls[] = {
    {Panel, "Panel3D1", "", "", {0, 0, kWidth, kHeight}},
    {Label, "Destinationfile", "Panel3D1", "Destination File  :", {240, 480, 1695, 255}},
    {TextBox, "FileName", "Panel3D1", "", {1920, 360, 4695, 375}, "Destinationfile"},
    {Button, "CopyButton", "Panel3D1", "Copy", {1440, 960, 1455, 495}},
    {Button, "CancelButton", "Panel3D1", "Cancel", {4080, 960, 1455, 495}},
};

}  // namespace

DestFile::DestFile(const shell::Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("DestFile"));
    setWindowTitle(QString());
    setFont(gui::font(QStringLiteral("MS Sans Serif"), 8.25, true));
    gui::setFixedClientSize(*this, kWidth, kHeight);

    const gui::Controls built = gui::make(*this, kControls);
    m_fileName = built.get<QLineEdit>("FileName");
    built.get<gui::Label>("Destinationfile")->setBuddy(m_fileName);
    auto* copy = built.get<gui::CommandButton3D>("CopyButton");
    auto* cancel = built.get<gui::CommandButton3D>("CancelButton");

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
    m_ctx.ui.setPointer(*this, gui::Pointer::Hourglass);
    shell::runReported(m_ctx.ui, [&] { CopyToDestination(m_ctx, m_fileName->text()); });
    m_ctx.ui.setPointer(*this, gui::Pointer::Default);
    accept();
}

// Leaves DestFileName and CopyEventsMode as they are; so does the frame's
// close button, which rejects the dialog the same way.
void DestFile::CancelButton_Click() {
    reject();
}

namespace {

// The destination dialog as Copy Events uses it, where Copy only takes the
// typed name; its state is put back afterwards so that neither the copy
// commands nor Copy Events see the import's name.
std::optional<QString> askDestination(const shell::Context& ctx, const QString& proposed) {
    shell::AppState& state = ctx.state;
    const bool copyEventsMode = state.CopyEventsMode;
    const QString destFileName = state.DestFileName;
    state.CopyEventsMode = true;
    state.DestFileName.clear();
    std::optional<QString> name;
    {
        DestFile dialog(ctx);
        if (auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("FileName"))) {
            box->setText(proposed);
        }
        if (ctx.ui.showModal(dialog) == QDialog::Accepted && !state.DestFileName.isEmpty()) {
            name = state.DestFileName;
        }
    }
    state.CopyEventsMode = copyEventsMode;
    state.DestFileName = destFileName;
    return name;
}

}  // namespace

bool ShowDestFile(const shell::Context& ctx) {
    DestFile dialog(ctx);
    return ctx.ui.showModal(dialog) == QDialog::Accepted;
}

std::optional<QString> OfferAccessImport(const shell::Context& ctx, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (ctx.ui.message(name + QStringLiteral(" is an Access database. Import it into a new "
                                             "database ?"),
                       gui::Icon::Question, gui::Buttons::OkCancel) != gui::Answer::Ok) {
        return std::nullopt;
    }
    const std::optional<QString> dest = askDestination(ctx, proposedImportName(path));
    if (!dest || !ImportAccessFile(ctx, path, *dest)) {
        return std::nullopt;
    }
    return dest;
}

}  // namespace dbfiles

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_destfile.cpp"
