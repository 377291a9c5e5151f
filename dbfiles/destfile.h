#pragma once

#include <QDialog>

#include "shell/context.h"

class QLineEdit;

namespace dbfiles {

// The destination-file dialog of Copy DataBase and Copy Events
// (CopyEventsMode tells which). Unloads itself on Copy or Cancel.
class DestFile : public QDialog {
    Q_OBJECT
public:
    explicit DestFile(const shell::Context& ctx, QWidget* parent = nullptr);

private:
    void Form_Load();
    void CopyButton_Click();
    void CancelButton_Click();

    shell::Context m_ctx;
    QLineEdit* m_fileName = nullptr;  // owned by the widget tree
};

// Copy DataBase's name in the maintenance log.
inline constexpr char CopyDatabaseCommand[] = "copy-database";

// The Copy action of the dialog on a typed name: in Copy Events mode it only
// stores the name; otherwise it copies the source there (closing and
// reopening the source databases around the copy).
void CopyToDestination(const shell::Context& ctx, const QString& name);

// Creates a fresh dialog and shows it modally. True when it ended by Copy,
// false when cancelled (Cancel or the frame's close button), so a caller
// never acts on a name left in DestFileName by an earlier use.
bool ShowDestFile(const shell::Context& ctx);

}  // namespace dbfiles
