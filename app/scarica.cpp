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

namespace {

using enum gui::ControlType;

// The window's client area in twips; the two panels span its width.
constexpr float kWidth = 8415;
constexpr float kHeight = 5055;

// The window's controls, in twips. "To" starts clear of the From box (which
// ends at 2175), not on its edge. The date boxes are known by their labels;
// the source label by the caption beside it, its path being the value it
// shows.
constexpr gui::ControlDef kControls[] = {
    {Panel, "PanelBottoni", "", "", {0, 0, kWidth, 615}},
    {Button, "CompButton", "PanelBottoni", "Compact DataBase", {240, 120, 2535, 375}},
    {Button, "RepairButton", "PanelBottoni", "Repair Database", {2880, 120, 2535, 375}},
    {Button, "QuitButton", "PanelBottoni", "Quit", {6960, 120, 1335, 375}},
    {Panel, "PanelComm", "", "", {0, 600, kWidth, kHeight - 600}},
    {Frame, "FrmTraduzioni", "PanelComm", "", {240, 120, 7935, 4095}},
    {Button, "SSCommand1", "FrmTraduzioni", "Select Database", {360, 240, 2295, 495}},
    {Label, "Label1", "FrmTraduzioni", "DataBase : ", {120, 960, 1215, 255}},
    {Label, "LblSource", "FrmTraduzioni", "", {1440, 960, 6255, 255}, "Label1"},
    {Button, "CompactButton", "FrmTraduzioni", "Compact DataBase", {360, 1440, 2295, 495}},
    {Button, "CopyButton", "FrmTraduzioni", "Copy DataBase", {2880, 1440, 2175, 495}},
    {Button, "SearchButton", "FrmTraduzioni", "Search ", {5280, 1440, 2295, 495}},
    {Frame, "Frame3D1", "FrmTraduzioni", "", {360, 2400, 7215, 1455}},
    {CheckBox, "DataTutte", "Frame3D1", "All", {240, 240, 1575, 255}},
    {Label, "LabelDal", "Frame3D1", "From", {240, 600, 615, 255}},
    {DateBox, "Dal", "Frame3D1", "", {1080, 600, 1095, 285}, "LabelDal"},
    {Label, "LabelAl", "Frame3D1", "To", {2280, 600, 615, 255}},
    {DateBox, "Al", "Frame3D1", "", {3000, 600, 1095, 285}, "LabelAl"},
    {Button, "CopyEvButton", "Frame3D1", "Copy Events", {4680, 240, 2295, 495}},
    {Button, "DeleteButton", "Frame3D1", "Delete Events", {4680, 840, 2295, 495}},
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

template <typename T>
T* Scarica::get(const char* name) const {
    return m_controls.get<T>(name);
}

void Scarica::build() {
    setObjectName(QStringLiteral("Scarica"));
    setWindowIcon(gui::appIcon());
    gui::setFixedClientSize(*this, kWidth, kHeight);
    const QFont formFont = gui::font(QStringLiteral("MS Sans Serif"), 8.25, true);
    setFont(formFont);

    m_controls = gui::make(*this, kControls);

    // The two frames carry Arial for their own captions only; the controls
    // inside keep the window's font.
    auto* outer = get<gui::Frame3D>("FrmTraduzioni");
    const QFont arial = gui::font(QStringLiteral("Arial"), 8.25, true);
    outer->setFont(arial);
    get<gui::Frame3D>("Frame3D1")->setFont(arial);
    for (QWidget* inner : outer->findChildren<QWidget*>()) {
        if (!qobject_cast<gui::Frame3D*>(inner)) {
            inner->setFont(formFont);
        }
    }

    // A bar set off from the window, in the link colour: the path stands out
    // as a value (grey and blue in a light theme).
    get<gui::Label>("LblSource")->setAutoFillBackground(true);
    colourSource();

    const auto shortDate = [this](const QString& text) { return m_state.Locale.formatShort(text); };
    get<gui::MaskedDateBox>("Dal")->setDisplayFormat(shortDate);
    get<gui::MaskedDateBox>("Al")->setDisplayFormat(shortDate);

    // Search takes no part in the tab order; a click still reaches it.
    get<QWidget>("SearchButton")->setFocusPolicy(Qt::ClickFocus);
    const char* const order[] = {"CompButton",   "RepairButton", "QuitButton", "CompactButton",
                                 "CopyButton",   "DataTutte",    "Dal",        "Al",
                                 "CopyEvButton", "DeleteButton", "SSCommand1"};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(get<QWidget>(order[i - 1]), get<QWidget>(order[i]));
    }
}

void Scarica::wire() {
    const auto click = [this](const char* button, void (*handler)(const shell::Context&)) {
        connect(get<QPushButton>(button), &QPushButton::clicked, this,
                [this, handler] { handle([this, handler] { handler(m_ctx); }); });
    };
    click("SSCommand1", &dbfiles::SSCommand1_Click);
    click("CompactButton", &dbfiles::CompactButton_Click);
    click("CompButton", &dbfiles::CompButton_Click);
    click("RepairButton", &dbfiles::RepairButton_Click);
    click("CopyButton", &dbfiles::CopyButton_Click);
    click("CopyEvButton", &events::CopyEvButton_Click);
    click("DeleteButton", &events::DeleteButton_Click);
    connect(get<QPushButton>("QuitButton"), &QPushButton::clicked, this,
            &Scarica::QuitButton_Click);
    connect(get<QPushButton>("SearchButton"), &QPushButton::clicked, this,
            &Scarica::SearchButton_Click);
    connect(get<gui::MaskedDateBox>("Dal"), &gui::MaskedDateBox::lostFocus, this,
            [this] { handle([this] { events::Dal_LostFocus(m_ctx); }); });
    connect(get<gui::MaskedDateBox>("Al"), &gui::MaskedDateBox::lostFocus, this,
            [this] { handle([this] { events::Al_LostFocus(m_ctx); }); });
    // Every change of the box's state, not only a click: assistive technology
    // toggles it without one, and the range rule must follow all the same.
    connect(get<QCheckBox>("DataTutte"), &QCheckBox::toggled, this, [this](bool ticked) {
        handle([this, ticked] { events::DataTutte_Click(m_ctx, ticked); });
    });
}

void Scarica::Form_Load(QWidget& base) {
    m_state.BaseWidth = gui::Width(base);
    m_state.BaseHeight = gui::Height(base);
    base.hide();
    setWindowTitle(QString::fromLatin1(shell::AppTitle));
    shell::CenterForm(m_ui, *this);
    get<gui::MaskedDateBox>("Dal")->setText(m_state.Locale.today());
    get<gui::MaskedDateBox>("Al")->setText(m_state.Locale.today());
    setSourceCaption(QString());
    get<QWidget>("CompButton")->setFocus();
}

void Scarica::colourSource() {
    const gui::ValueColors colours = gui::valueColors(palette());
    auto* source = get<gui::Label>("LblSource");
    QPalette own = source->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::Window, colours.background);
        own.setColor(group, QPalette::WindowText, colours.text);
    }
    source->setPalette(own);
}

void Scarica::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of theme reaches the window; the bar's own colours follow it.
    if (event->type() == QEvent::PaletteChange && !m_controls.empty()) {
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
    return get<gui::Label>("LblSource")->text();
}

void Scarica::setSourceCaption(const QString& caption) {
    auto* source = get<gui::Label>("LblSource");
    source->setText(caption);
    source->setAccessibleDescription(caption);
    LblSource_Change(m_ctx);
}

QString Scarica::fromText() const {
    return get<gui::MaskedDateBox>("Dal")->text();
}
QString Scarica::toText() const {
    return get<gui::MaskedDateBox>("Al")->text();
}
bool Scarica::allEvents() const {
    return get<QCheckBox>("DataTutte")->isChecked();
}

void Scarica::setDatesEnabled(bool enabled) {
    get<QWidget>("Dal")->setEnabled(enabled);
    get<QWidget>("Al")->setEnabled(enabled);
}

QWidget* Scarica::control(shell::Command command) const {
    switch (command) {
        case shell::Command::Copy:
            return get<QWidget>("CopyButton");
        case shell::Command::Compact:
            return get<QWidget>("CompactButton");
        case shell::Command::Search:
            return get<QWidget>("SearchButton");
        case shell::Command::Delete:
            return get<QWidget>("DeleteButton");
        case shell::Command::CopyEv:
            return get<QWidget>("CopyEvButton");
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
    return !get<QWidget>("DeleteButton")->isHidden();
}

void Scarica::setDeleteVisible(bool visible) {
    get<QWidget>("DeleteButton")->setVisible(visible);
}

void Scarica::setPointer(gui::Pointer code) {
    m_ui.setPointer(*this, code);
}

}  // namespace app

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_scarica.cpp"
