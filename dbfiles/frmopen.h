#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "shell/context.h"
#include "platform/db/engine.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace dbfiles {

// The Select action on the chosen path, by OpenMode: 1 makes it the source,
// 3 repairs it, 4 compacts it. Returns true when the dialog is to close; a
// rejected name (a beep) or a file that is no valid database keeps it open.
bool SelectFileAction(const shell::Context& ctx, const QString& path);

// The message for a Select or Repair that failed: the known text for a file
// that is no database of the program's kind, otherwise what is wrong (held
// by another program, read-only, name too long, ...) with the error number.
QString selectFailureMessage(short mode, const QString& path, const db::DbError& error);

// "Repair of <path> completed !" and a second line with the rows kept of
// each table, the rows lost where known, and the name the original was
// kept under.
QString repairCompletedMessage(const QString& path, const db::RepairResult& result);

// Root folders of the mounted file systems that hold files (no kernel or
// memory-only file systems), "/" first: the drive list.
QStringList mountedRoots();

// 0 when the folder can be listed; otherwise the drive list's error number:
// 68 device unavailable, 71 disk not ready, 5 anything else.
int folderError(const QString& folder);

// A folder and a name joined by exactly one "/", also at the root.
QString joinPath(const QString& folder, const QString& name);

// The path Select acts on: the name box's text, a name or a relative path
// in it taken from `folder` (the folder the lists show). A text the name
// rule refuses (shorter than four characters, not ending in "mdb") is
// returned as it is.
QString chosenPath(const QString& folder, const QString& typed);

// The counts of a repair for the maintenance log: "kept=N lost=M", the
// rows kept and lost over all tables ("lost=unknown" where a table could
// not tell).
QString repairCounts(const db::RepairResult& result);

// The longest text of the name box: the longest path the system opens
// (PATH_MAX counts the closing zero).
constexpr int NameMaxLength = 4095;

// The database selection dialog, in the mode set in OpenMode. Unloads itself
// on Cancel or after its action ran without error.
class frmOpen : public QDialog {
    Q_OBJECT
public:
    explicit frmOpen(const shell::Context& ctx, QWidget* parent = nullptr);

    // The folder the lists show.
    const QString& folder() const { return m_folder; }

private:
    void Form_Load();
    void Drive1_Change();
    void Dir1_Change();
    void Dir1_Activated(QListWidgetItem* item);
    void File1_Click();
    void File1_Activated();
    void AnnullaSelectFile_Click();
    void SelectFile_Click();

    // Lists `folder` in Dir1; false (lists untouched) when it can't be read.
    bool setDirPath(const QString& folder);

    shell::Context m_ctx;
    QString m_folder;
    int m_driveIndex = -1;
    QGroupBox* m_frame;
    QComboBox* m_drive;
    QLabel* m_folderLabel = nullptr;
    QListWidget* m_dirs;
    QListWidget* m_files;
    QLineEdit* m_name;
    QPushButton* m_select;
    QPushButton* m_cancel;
};

}  // namespace dbfiles
