#include "operators/frmpassw.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "operators/oper1.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/twips.h"
#include "shell/auditlog.h"
#include "shell/placement.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

namespace operators {

namespace {

constexpr int PasswordLength = 10;

// The form's own font; Qt would hand the frame's Arial down to everything
// inside it, so the controls within that frame are given this one again.
QFont formFont() {
    return gui::font(QStringLiteral("MS Sans Serif"), 8.25);
}

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

using enum gui::ControlType;

// The dialog's client area in twips; its panel fills it.
constexpr float kWidth = 4095;
constexpr float kHeight = 2415;

// The dialog's controls, in twips. The boxes are known by the captions of
// the frames around them.
constexpr gui::ControlDef kControls[] = {
    {Panel, "panelpass", "", "", {0, 0, kWidth, kHeight}},
    {Frame, "FrmImpPassword", "panelpass", "Type in password", {120, 120, 3855, 2175}},
    {Frame, "FrmCodice", "FrmImpPassword", "Operator code", {240, 360, 1575, 735}},
    {TextBox, "Codice", "FrmCodice", "", {120, 300, 1335, 315}, "FrmCodice"},
    {Frame, "FrmPassword", "FrmImpPassword", "Password", {2040, 360, 1575, 735}},
    {TextBox, "Password", "FrmPassword", "", {120, 300, 1335, 315}, "FrmPassword"},
    {Button, "CmdContinua", "FrmImpPassword", "Ok", {240, 1320, 1575, 495}},
    {Button, "CancelButton", "FrmImpPassword", "Cancel", {2040, 1320, 1575, 495}},
};

}  // namespace

frmpassw::frmpassw(const shell::Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("frmpassw"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(formFont());
    gui::setFixedClientSize(*this, kWidth, kHeight);

    const gui::Controls built = gui::make(*this, kControls);
    auto* frmImpPassword = built.get<gui::Frame3D>("FrmImpPassword");
    frmImpPassword->setFont(gui::font(QStringLiteral("Arial"), 8.25));
    for (QWidget* inner : frmImpPassword->findChildren<QWidget*>()) {
        inner->setFont(formFont());
    }

    m_codice = built.get<QLineEdit>("Codice");
    m_codice->setMaxLength(OperatorCodeLength);

    m_password = built.get<QLineEdit>("Password");
    m_password->setMaxLength(PasswordLength);
    // Password echo keeps the text out of the clipboard and out of what
    // assistive technology reads; the style sheet makes it show an X for
    // every character at once, so the screen tells how many characters were
    // typed and never, even for a moment, which.
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral(
        "QLineEdit { lineedit-password-character: 88; lineedit-password-mask-delay: 0; }"));

    auto* cmdContinua = built.get<gui::CommandButton3D>("CmdContinua");
    // Out of the tab order, and a click leaves the focus in the box being
    // typed in; Enter in the password box does the same as this button.
    cmdContinua->setFocusPolicy(Qt::NoFocus);
    auto* cancelButton = built.get<gui::CommandButton3D>("CancelButton");

    setTabOrder(m_codice, m_password);
    setTabOrder(m_password, cancelButton);

    m_codice->installEventFilter(this);
    m_password->installEventFilter(this);
    connect(cmdContinua, &QPushButton::clicked, this, &frmpassw::CmdContinua_Click);
    connect(cancelButton, &QPushButton::clicked, this, &frmpassw::CancelButton_Click);

    m_codice->setFocus();
    Form_Load();
}

frmpassw::~frmpassw() = default;

void frmpassw::Form_Load() {
    shell::CenterOnBase(m_ctx.state, *this);
}

bool frmpassw::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_codice) {
            Codice_KeyDown(key);
        } else if (watched == m_password) {
            Password_KeyDown(key);
        }
        // Enter is taken here, so it never reaches the dialog's own handling
        // (which would press a default button).
        return isEnter(key);
    }
    return QDialog::eventFilter(watched, event);
}

void frmpassw::Codice_KeyDown(int key) {
    if (isEnter(key)) {
        m_password->setFocus();
    }
}

void frmpassw::Password_KeyDown(int key) {
    if (isEnter(key)) {
        CmdContinua_Click();
    }
}

void frmpassw::CmdContinua_Click() {
    if (m_unloaded) {
        return;
    }
    bool valid = false;
    const bool checked = shell::runReported(
        m_ctx.ui, [&] { valid = ValidateLogin(m_ctx, m_codice->text(), m_password->text()); });
    if (valid) {
        m_unloaded = true;
        accept();
        return;
    }
    // An engine error has already been shown; either way the dialog stays,
    // unchanged, for another try or Cancel.
    if (checked) {
        m_ctx.ui.beep();
    }
}

void frmpassw::CancelButton_Click() {
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    // Closing must happen while the caption still names the source; the
    // caption is cleared even if closing failed, so nothing stays selected.
    shell::runReported(m_ctx.ui, [&] { shell::CloseSourceDbs(m_ctx.state, m_ctx.main); });
    shell::runReported(m_ctx.ui, [&] { m_ctx.main.setSourceCaption(QString()); });
    QDialog::reject();
}

void frmpassw::reject() {
    CancelButton_Click();
}

void ShowLogin(const shell::Context& ctx) {
    frmpassw dialog(ctx, QApplication::activeWindow());
    ctx.ui.showModal(dialog);
}

}  // namespace operators

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_frmpassw.cpp"
