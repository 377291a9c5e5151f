#pragma once

#include <QDialog>
#include <QString>
#include <optional>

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

// Creates a fresh dialog and shows it modally. True when it ended by Copy,
// false when cancelled (Cancel or the frame's close button), so a caller
// never acts on a name left in DestFileName by an earlier use.
bool ShowDestFile(const shell::Context& ctx);

// The selection dialog given an Access file: asks whether to import it, then
// the destination dialog asks for the new file's name, then ImportAccessFile.
// Returns the new file's name, or nothing when the operator cancelled or the
// import failed (everything left as it was).
std::optional<QString> OfferAccessImport(const shell::Context& ctx, const QString& path);

}  // namespace dbfiles
