#include "dbfiles/frmopen.h"

#include <dirent.h>

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <stdexcept>

#include "dbfiles/accessimport.h"
#include "dbfiles/destfile.h"
#include "dbfiles/fileops.h"
#include "operators/oper1.h"
#include "platform/db/engine.h"
#include "platform/fs/fs.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/twips.h"
#include "platform/progress/progress.h"
#include "shell/auditlog.h"
#include "shell/paths.h"
#include "shell/placement.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

namespace dbfiles {

namespace {

struct ModeTexts {
    SelectMode mode;
    const char* frame;
    const char* button;
};

constexpr ModeTexts kModes[] = {
    {SelectMode::Source, "Select Source Database", "&Select"},
    {SelectMode::Repair, "Select Database to be Repaired", "&Repair"},
    {SelectMode::Compact, "Select Database to Compact", "&Compact"},
};

const ModeTexts& textsOf(SelectMode mode) {
    for (const auto& m : kModes) {
        if (m.mode == mode) {
            return m;
        }
    }
    throw std::logic_error("no texts for a selection mode");
}

// The files the lists offer and the name box proposes; the case of the
// extension is ignored, as the name rule ignores it.
const QString kDatabasePattern = QStringLiteral("*.mdb");

using enum gui::ControlType;

// The dialog's client area in twips; its panel fills it.
constexpr float kWidth = 7800;
constexpr float kHeight = 5700;

// The dialog's controls, in twips: the name box across the top, the files
// of the folder on the left, the folder, its subfolders and the drives on
// the right, the buttons at the bottom right. The frame and the first button
// take their captions from the mode (kModes). The lists, the boxes and the
// folder line are known by what they hold. The folder line shows a long path
// cut at its end; the whole path is its tooltip and its accessible
// description.
constexpr gui::ControlDef kControls[] = {
    {Panel, "Panel3D1", "", "", {0, 0, kWidth, kHeight}},
    {Frame, "frmSelectFile", "Panel3D1", "", {120, 120, 7560, 5460}},
    {TextBox, "NomeFile", "frmSelectFile", "", {240, 360, 7080, 315}, "", "File Name"},
    {List, "File1", "frmSelectFile", "", {240, 840, 3420, 3735}, "", "Files"},
    {Label, "CurrentFolder", "frmSelectFile", "", {3900, 840, 3420, 315}, "", "Current folder"},
    {List, "Dir1", "frmSelectFile", "", {3900, 1215, 3420, 2880}, "", "Folders"},
    {ComboBox, "Drive1", "frmSelectFile", "", {3900, 4200, 3420, 375}, "", "Drives"},
    {Button, "SelectFile", "frmSelectFile", "", {4440, 4800, 1335, 435}},
    {Button, "AnnullaSelectFile", "frmSelectFile", "&Cancel", {5985, 4800, 1335, 435}},
};

static_assert(NameMaxLength == PATH_MAX - 1, "the name box holds the longest path");

// The drive list's messages for its error numbers.
QString driveMessage(int number) {
    switch (number) {
        case 5:
            return QStringLiteral("Illegal function call.");
        case 68:
            return QStringLiteral("Device unavailable error.");
        case 71:
            return QStringLiteral("Disk not ready error.");
        default:
            return QString();
    }
}

bool isSystemMount(const QStorageInfo& volume) {
    static const QStringList kernelTypes = {
        "proc",       "sysfs",      "devpts",    "devtmpfs",  "cgroup",      "cgroup2",
        "mqueue",     "securityfs", "debugfs",   "tracefs",   "pstore",      "bpf",
        "autofs",     "configfs",   "fusectl",   "hugetlbfs", "binfmt_misc", "nsfs",
        "rpc_pipefs", "efivarfs",   "selinuxfs", "ramfs"};
    static const QStringList systemFolders = {"/proc", "/sys", "/dev", "/run"};
    if (kernelTypes.contains(QString::fromUtf8(volume.fileSystemType()))) {
        return true;
    }
    const QString root = volume.rootPath();
    for (const QString& folder : systemFolders) {
        if (root == folder || root.startsWith(folder + "/")) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString chosenPath(const QString& folder, const QString& typed) {
    // A name the rule refuses stays as typed, so that it is refused as
    // typed: "mdb" alone is no name, even with a folder before it.
    if (!acceptedName(typed) || typed.startsWith(QLatin1Char('/'))) {
        return typed;
    }
    return joinPath(folder, typed);
}

bool SelectFileAction(const shell::Context& ctx, SelectMode mode, const QString& path) {
    if (isAccessDatabase(path)) {
        // Access files are brought over into a new database first; in Select
        // mode that database then becomes the source.
        const std::optional<QString> imported = OfferAccessImport(ctx, path);
        if (!imported || mode != SelectMode::Source) {
            return imported.has_value();
        }
        return SelectDatabaseFile(ctx, mode, *imported);
    }
    return SelectDatabaseFile(ctx, mode, path);
}

QStringList mountedRoots() {
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || isSystemMount(volume)) {
            continue;
        }
        if (!roots.contains(volume.rootPath())) {
            roots << volume.rootPath();
        }
    }
    std::sort(roots.begin() + 1, roots.end());
    return roots;
}

int folderError(const QString& folder) {
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(shell::toNative(folder).c_str()));
    if (dir) {
        return 0;
    }
    switch (errno) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ESTALE:
        case ENOTCONN:
            return 68;
        case EIO:
        case ENOMEDIUM:
        case EBUSY:
        case EAGAIN:
            return 71;
        default:
            return 5;
    }
}

QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + "/" + name;
}

frmOpen::frmOpen(const shell::Context& ctx, SelectMode mode, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_mode(mode) {
    setObjectName(QStringLiteral("frmOpen"));
    setWindowTitle(QString());
    gui::setFixedClientSize(*this, kWidth, kHeight);

    const gui::Controls built = gui::make(*this, kControls);
    m_frame = built.get<gui::Frame3D>("frmSelectFile");
    m_frame->setFont(QFont(gui::fontFamily(QStringLiteral("Arial"))));
    m_name = built.get<QLineEdit>("NomeFile");
    // Any path the system can open fits, however deep the folder.
    m_name->setMaxLength(NameMaxLength);
    m_files = built.get<QListWidget>("File1");
    // The folder the lists show, in full: the folder list itself only shows
    // the way up and the folders below.
    m_folderLabel = built.get<gui::Label>("CurrentFolder");
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_dirs = built.get<QListWidget>("Dir1");
    m_drive = built.get<QComboBox>("Drive1");
    m_select = built.get<gui::CommandButton3D>("SelectFile");
    auto* cancel = built.get<gui::CommandButton3D>("AnnullaSelectFile");

    setTabOrder(m_name, m_files);
    setTabOrder(m_files, m_dirs);
    setTabOrder(m_dirs, m_drive);
    setTabOrder(m_drive, m_select);
    setTabOrder(m_select, cancel);

    connect(m_drive, &QComboBox::currentIndexChanged, this, &frmOpen::Drive1_Change);
    connect(m_dirs, &QListWidget::itemActivated, this, &frmOpen::Dir1_Activated);
    // Every click on a file puts its path in the name box, also a click on
    // the file already selected after the operator edited the name; a move
    // of the selection by the keyboard does the same.
    connect(m_files, &QListWidget::itemClicked, this, &frmOpen::File1_Click);
    connect(m_files, &QListWidget::itemSelectionChanged, this, &frmOpen::File1_Click);
    // A double-click on a file (or Enter on it) chooses it, as Enter in the
    // name box chooses the name typed.
    connect(m_files, &QListWidget::itemActivated, this, &frmOpen::File1_Activated);
    connect(m_name, &QLineEdit::returnPressed, this, &frmOpen::SelectFile_Click);
    connect(m_select, &QPushButton::clicked, this, &frmOpen::SelectFile_Click);
    connect(cancel, &QPushButton::clicked, this, &frmOpen::AnnullaSelectFile_Click);

    Form_Load();
}

void frmOpen::Form_Load() {
    shell::CenterForm(m_ctx.ui, *this);
    const QString current = shell::fromNative(files::currentDir());

    const ModeTexts& texts = textsOf(m_mode);
    m_name->setText(kDatabasePattern);
    m_frame->setTitle(QString::fromUtf8(texts.frame));
    m_select->setText(QString::fromUtf8(texts.button));
    // Known by their new captions.
    gui::nameControl(*m_frame, m_frame->objectName());
    gui::nameControl(*m_select, m_select->objectName());

    // The drive list opens on the file system holding the current directory.
    const QSignalBlocker block(m_drive);
    m_drive->addItems(mountedRoots());
    const QString root = QStorageInfo(current).rootPath();
    int index = m_drive->findText(root);
    if (index < 0 && !root.isEmpty()) {
        m_drive->addItem(root);
        index = m_drive->count() - 1;
    }
    m_drive->setCurrentIndex(index);
    m_driveIndex = index;
    setDirPath(current);
}

void frmOpen::Drive1_Change() {
    const QString root = m_drive->currentText();
    if (const int e = folderError(root)) {
        m_ctx.ui.beep();
        m_ctx.ui.message(driveMessage(e), gui::Icon::Exclamation);
        // The lists still show the previous drive; so does the drive list.
        const QSignalBlocker block(m_drive);
        m_drive->setCurrentIndex(m_driveIndex);
        return;
    }
    m_driveIndex = m_drive->currentIndex();
    setDirPath(root);
}

bool frmOpen::setDirPath(const QString& folder) {
    QDir dir(folder);
    if (folderError(folder) != 0) {
        return false;
    }
    m_folder = QDir::cleanPath(dir.absolutePath());
    m_dirs->clear();
    if (!dir.isRoot()) {
        auto* up = new QListWidgetItem(QStringLiteral(".."), m_dirs);
        up->setData(Qt::UserRole, QDir::cleanPath(m_folder + "/.."));
    }
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        auto* item = new QListWidgetItem(sub, m_dirs);
        item->setData(Qt::UserRole, joinPath(m_folder, sub));
    }
    m_dirs->setToolTip(m_folder);
    m_folderLabel->setText(m_folder);
    m_folderLabel->setToolTip(m_folder);
    m_folderLabel->setAccessibleDescription(m_folder);
    Dir1_Change();
    return true;
}

void frmOpen::Dir1_Change() {
    m_files->clear();
    // The pattern ignores case, as the selection itself does.
    QDir dir(m_folder, kDatabasePattern, QDir::Name, QDir::Files);
    m_files->addItems(dir.entryList());
}

void frmOpen::Dir1_Activated(QListWidgetItem* item) {
    if (!setDirPath(item->data(Qt::UserRole).toString())) {
        m_ctx.ui.beep();
    }
}

void frmOpen::File1_Click() {
    const QListWidgetItem* item = m_files->currentItem();
    if (item && item->isSelected()) {
        m_name->setText(joinPath(m_folder, item->text()));
    }
}

void frmOpen::File1_Activated() {
    File1_Click();
    SelectFile_Click();
}

void frmOpen::AnnullaSelectFile_Click() {
    reject();
}

void frmOpen::SelectFile_Click() {
    m_ctx.ui.setPointer(*this, gui::Pointer::Hourglass);
    bool close = false;
    // A name typed without a folder is one of the folder the lists show, not
    // of the folder the program works in, which the operator does not see.
    const QString path = chosenPath(m_folder, m_name->text());
    shell::runReported(m_ctx.ui, [&] { close = SelectFileAction(m_ctx, m_mode, path); });
    m_ctx.ui.setPointer(*this, gui::Pointer::Default);
    if (close) {
        accept();
    }
}

}  // namespace dbfiles

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_frmopen.cpp"
