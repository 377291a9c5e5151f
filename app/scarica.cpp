#include "app/scarica.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/sourcerule.h"
#include "dbfiles/commands.h"
#include "events/commands.h"
#include "events/rangefilter.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/icon.h"
#include "platform/gui/twips.h"
#include "platform/gui/workrunner.h"
#include "shell/apptitle.h"
#include "shell/placement.h"
#include "shell/report.h"

namespace app {

// The controls the window reads or changes after building them.
struct Scarica::Controls {
    gui::CommandButton3D* CompButton;
    gui::CommandButton3D* RepairButton;
    gui::CommandButton3D* QuitButton;
    gui::CommandButton3D* SSCommand1;
    gui::Label* LblSource;
    gui::CommandButton3D* CompactButton;
    gui::CommandButton3D* CopyButton;
    gui::CommandButton3D* SearchButton;
    gui::CheckBox3D* DataTutte;
    gui::MaskedDateBox* Dal;
    gui::MaskedDateBox* Al;
    gui::CommandButton3D* CopyEvButton;
    gui::CommandButton3D* DeleteButton;
};

namespace {

using gui::ControlType;

// The window's controls, in twips. "To" starts clear of the From box (which
// ends at 2175), not on its edge. The date boxes are known by their labels;
// the source label by the caption beside it, its path being the value it
// shows.
constexpr gui::ControlDef kControls[] = {
    {ControlType::Panel, "PanelBottoni", "", "", {0, 0, 8415, 615}},
    {ControlType::Button, "CompButton", "PanelBottoni", "Compact DataBase", {240, 120, 2535, 375}},
    {ControlType::Button,
     "RepairButton",
     "PanelBottoni",
     "Repair Database",
     {2880, 120, 2535, 375}},
    {ControlType::Button, "QuitButton", "PanelBottoni", "Quit", {6960, 120, 1335, 375}},
    {ControlType::Panel, "PanelComm", "", "", {0, 600, 8415, 4455}},
    {ControlType::Frame, "FrmTraduzioni", "PanelComm", "", {240, 120, 7935, 4095}},
    {ControlType::Button, "SSCommand1", "FrmTraduzioni", "Select Database", {360, 240, 2295, 495}},
    {ControlType::Label, "Label1", "FrmTraduzioni", "DataBase : ", {120, 960, 1215, 255}},
    {ControlType::Label, "LblSource", "FrmTraduzioni", "", {1440, 960, 6255, 255}, "Label1"},
    {ControlType::Button,
     "CompactButton",
     "FrmTraduzioni",
     "Compact DataBase",
     {360, 1440, 2295, 495}},
    {ControlType::Button, "CopyButton", "FrmTraduzioni", "Copy DataBase", {2880, 1440, 2175, 495}},
    {ControlType::Button, "SearchButton", "FrmTraduzioni", "Search ", {5280, 1440, 2295, 495}},
    {ControlType::Frame, "Frame3D1", "FrmTraduzioni", "", {360, 2400, 7215, 1455}},
    {ControlType::CheckBox, "DataTutte", "Frame3D1", "All", {240, 240, 1575, 255}},
    {ControlType::Label, "LabelDal", "Frame3D1", "From", {240, 600, 615, 255}},
    {ControlType::DateBox, "Dal", "Frame3D1", "", {1080, 600, 1095, 285}, "LabelDal"},
    {ControlType::Label, "LabelAl", "Frame3D1", "To", {2280, 600, 615, 255}},
    {ControlType::DateBox, "Al", "Frame3D1", "", {3000, 600, 1095, 285}, "LabelAl"},
    {ControlType::Button, "CopyEvButton", "Frame3D1", "Copy Events", {4680, 240, 2295, 495}},
    {ControlType::Button, "DeleteButton", "Frame3D1", "Delete Events", {4680, 840, 2295, 495}},
};

}  // namespace

Scarica::Scarica(shell::AppState& state, gui::Ui& ui, QWidget& base, std::function<void()> quit)
    : m_state(state), m_ui(ui), m_ctx{state, *this, ui}, m_quit(std::move(quit)) {
    if (!m_quit) {
        m_quit = [] { QCoreApplication::exit(0); };
    }
    build();
    wire();
    Form_Load(base);
}

Scarica::~Scarica() {
    // Children are destroyed after this object's members; no late signal of
    // theirs may reach a handler any more.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
}

void Scarica::build() {
    m_c = std::make_unique<Controls>();
    Controls& c = *m_c;
    setObjectName(QStringLiteral("Scarica"));
    setWindowIcon(gui::appIcon());
    gui::setFixedClientSize(*this, 8415, 5055);
    const QFont formFont = gui::font(QStringLiteral("MS Sans Serif"), 8.25, true);
    setFont(formFont);

    const gui::Controls built = gui::make(*this, kControls);
    c.CompButton = built.get<gui::CommandButton3D>("CompButton");
    c.RepairButton = built.get<gui::CommandButton3D>("RepairButton");
    c.QuitButton = built.get<gui::CommandButton3D>("QuitButton");
    c.SSCommand1 = built.get<gui::CommandButton3D>("SSCommand1");
    c.LblSource = built.get<gui::Label>("LblSource");
    c.CompactButton = built.get<gui::CommandButton3D>("CompactButton");
    c.CopyButton = built.get<gui::CommandButton3D>("CopyButton");
    c.SearchButton = built.get<gui::CommandButton3D>("SearchButton");
    c.DataTutte = built.get<gui::CheckBox3D>("DataTutte");
    c.Dal = built.get<gui::MaskedDateBox>("Dal");
    c.Al = built.get<gui::MaskedDateBox>("Al");
    c.CopyEvButton = built.get<gui::CommandButton3D>("CopyEvButton");
    c.DeleteButton = built.get<gui::CommandButton3D>("DeleteButton");

    // The two frames carry Arial for their own captions only; the controls
    // inside keep the window's font.
    auto* outer = built.get<gui::Frame3D>("FrmTraduzioni");
    const QFont arial = gui::font(QStringLiteral("Arial"), 8.25, true);
    outer->setFont(arial);
    built.get<gui::Frame3D>("Frame3D1")->setFont(arial);
    for (QWidget* inner : outer->findChildren<QWidget*>()) {
        if (!qobject_cast<gui::Frame3D*>(inner)) {
            inner->setFont(formFont);
        }
    }

    // A bar set off from the window, in the link colour: the path stands out
    // as a value (grey and blue in a light theme).
    c.LblSource->setAutoFillBackground(true);
    colourSource();

    const auto shortDate = [this](const QString& text) { return m_state.Locale.formatShort(text); };
    c.Dal->setDisplayFormat(shortDate);
    c.Al->setDisplayFormat(shortDate);

    // Search takes no part in the tab order; a click still reaches it.
    c.SearchButton->setFocusPolicy(Qt::ClickFocus);
    QWidget* const order[] = {c.CompButton,   c.RepairButton, c.QuitButton, c.CompactButton,
                              c.CopyButton,   c.DataTutte,    c.Dal,        c.Al,
                              c.CopyEvButton, c.DeleteButton, c.SSCommand1};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void Scarica::wire() {
    Controls& c = *m_c;
    const auto click = [this](QPushButton* button, void (*handler)(const shell::Context&)) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { handle([this, handler] { handler(m_ctx); }); });
    };
    click(c.SSCommand1, &dbfiles::SSCommand1_Click);
    click(c.CompactButton, &dbfiles::CompactButton_Click);
    click(c.CompButton, &dbfiles::CompButton_Click);
    click(c.RepairButton, &dbfiles::RepairButton_Click);
    click(c.CopyButton, &dbfiles::CopyButton_Click);
    click(c.CopyEvButton, &events::CopyEvButton_Click);
    click(c.DeleteButton, &events::DeleteButton_Click);
    connect(c.QuitButton, &QPushButton::clicked, this, &Scarica::QuitButton_Click);
    connect(c.SearchButton, &QPushButton::clicked, this, &Scarica::SearchButton_Click);
    connect(c.Dal, &gui::MaskedDateBox::lostFocus, this,
            [this] { handle([this] { events::Dal_LostFocus(m_ctx); }); });
    connect(c.Al, &gui::MaskedDateBox::lostFocus, this,
            [this] { handle([this] { events::Al_LostFocus(m_ctx); }); });
    // Every change of the box's state, not only a click: assistive technology
    // toggles it without one, and the range rule must follow all the same.
    connect(c.DataTutte, &QCheckBox::toggled, this, [this](bool ticked) {
        handle([this, ticked] { events::DataTutte_Click(m_ctx, ticked); });
    });
}

void Scarica::Form_Load(QWidget& base) {
    m_state.BaseWidth = gui::Width(base);
    m_state.BaseHeight = gui::Height(base);
    base.hide();
    setWindowTitle(QString::fromLatin1(shell::AppTitle));
    shell::CenterForm(m_ui, *this);
    m_c->Dal->setText(m_state.Locale.today());
    m_c->Al->setText(m_state.Locale.today());
    setSourceCaption(QString());
    m_c->CompButton->setFocus();
}

void Scarica::colourSource() {
    const gui::ValueColors colours = gui::valueColors(palette());
    QPalette own = m_c->LblSource->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::Window, colours.background);
        own.setColor(group, QPalette::WindowText, colours.text);
    }
    m_c->LblSource->setPalette(own);
}

void Scarica::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of theme reaches the window; the bar's own colours follow it.
    if (event->type() == QEvent::PaletteChange && m_c) {
        colourSource();
    }
}

void Scarica::QuitButton_Click() {
    m_quit();
}

void Scarica::SearchButton_Click() {}

void Scarica::closeEvent(QCloseEvent* event) {
    // Work under way is never cut off half way, which could leave a file
    // half written: the operator may stop it (it undoes itself), and the
    // window stays until the command is over.
    if (gui::runningWork()) {
        event->ignore();
        const gui::Answer answer =
            m_ui.message(QStringLiteral("A command is still working. Cancel it ?"),
                         gui::Icon::Question, gui::Buttons::YesNo);
        if (progress::Tracker* work = gui::runningWork(); work && answer == gui::Answer::Yes) {
            work->requestCancel();
        }
        return;
    }
    // The frame's close button ends the program as Quit does; otherwise the
    // hidden start-up window would keep it running with no window at all.
    event->accept();
    m_quit();
}

void Scarica::handle(const std::function<void()>& handler) {
    shell::runCommand(m_ui, *this, handler);
}

QString Scarica::sourceCaption() const {
    return m_c->LblSource->text();
}

void Scarica::setSourceCaption(const QString& caption) {
    m_c->LblSource->setText(caption);
    m_c->LblSource->setAccessibleDescription(caption);
    LblSource_Change(m_ctx);
}

QString Scarica::fromText() const {
    return m_c->Dal->text();
}
QString Scarica::toText() const {
    return m_c->Al->text();
}
bool Scarica::allEvents() const {
    return m_c->DataTutte->isChecked();
}

void Scarica::setDatesEnabled(bool enabled) {
    m_c->Dal->setEnabled(enabled);
    m_c->Al->setEnabled(enabled);
}

QWidget* Scarica::control(shell::Command command) const {
    switch (command) {
        case shell::Command::Copy:
            return m_c->CopyButton;
        case shell::Command::Compact:
            return m_c->CompactButton;
        case shell::Command::Search:
            return m_c->SearchButton;
        case shell::Command::Delete:
            return m_c->DeleteButton;
        case shell::Command::CopyEv:
            return m_c->CopyEvButton;
    }
    return nullptr;
}

bool Scarica::isEnabled(shell::Command command) const {
    return control(command)->isEnabled();
}

void Scarica::setEnabled(shell::Command command, bool enabled) {
    control(command)->setEnabled(enabled);
}

bool Scarica::deleteVisible() const {
    return !m_c->DeleteButton->isHidden();
}

void Scarica::setDeleteVisible(bool visible) {
    m_c->DeleteButton->setVisible(visible);
}

void Scarica::setPointer(gui::Pointer code) {
    m_ui.setPointer(*this, code);
}

}  // namespace app
