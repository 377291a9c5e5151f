#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "dbfiles/selectfile.h"
#include "shell/context.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace dbfiles {

// The Select button on the chosen path: an Access file is first offered
// for import (and in Source mode the new database then selected); any
// other goes to SelectDatabaseFile. Returns true when the dialog is to close.
bool SelectFileAction(const shell::Context& ctx, SelectMode mode, const QString& path);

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

// The longest text of the name box: the longest path the system opens
// (PATH_MAX counts the closing zero).
constexpr int NameMaxLength = 4095;

// The database selection dialog, in one mode. Unloads itself on Cancel or
// after its action ran without error.
class frmOpen : public QDialog {
    Q_OBJECT
public:
    frmOpen(const shell::Context& ctx, SelectMode mode, QWidget* parent = nullptr);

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
    SelectMode m_mode;
    QString m_folder;
    int m_driveIndex = -1;
    // Owned by the widget tree.
    QGroupBox* m_frame;
    QComboBox* m_drive;
    QLabel* m_folderLabel;
    QListWidget* m_dirs;
    QListWidget* m_files;
    QLineEdit* m_name;
    QPushButton* m_select;
};

}  // namespace dbfiles
