#include "dbfiles/commands.h"

#include "dbfiles/destfile.h"
#include "dbfiles/fileops.h"
#include "dbfiles/frmopen.h"
#include "operators/oper1.h"
#include "platform/db/error.h"
#include "shell/auditlog.h"
#include "shell/paths.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

namespace dbfiles {

namespace {

// The source to bring back after the dialog: the one whose path the label
// shows. A source whose login was cancelled has an empty label and is closed;
// it must not be reopened (and locked) behind the operator's back.
QString selectedSource(const shell::Context& ctx) {
    if (ctx.main.sourceCaption().isEmpty()) {
        return QString();
    }
    return shell::fromNative(ctx.state.EventiDbs.DatabaseName());
}

// Binds the source again after the dialog and opens it; with no source
// before, leaves both data sources unbound from any file and closed.
void restoreSource(const shell::Context& ctx, const QString& previous) {
    operators::SetSourceDb(ctx.state, previous);
    if (previous.isEmpty()) {
        ctx.state.OperatoriDbs.Close();
        ctx.state.EventiDbs.Close();
        return;
    }
    shell::RefreshSourceDbsReported(ctx);
}

// Opens and closes the language database so that it is surely not held open
// while files are compacted or repaired. When it can't be opened (missing,
// say) it is not held either, which is all that matters here.
void releaseLanguageDb(const shell::Context& ctx) {
    try {
        ctx.state.LingueDb.Refresh();
    } catch (const db::DbError&) {
    }
    shell::runReported(ctx.ui, [&] { ctx.state.LingueDb.Close(); });
}

void showSelection(const shell::Context& ctx, SelectMode mode) {
    frmOpen dialog(ctx, mode);
    ctx.ui.showModal(dialog);
}

}  // namespace

void SSCommand1_Click(const shell::Context& ctx) {
    // The dialog's Select writes the line of the file chosen; this one is
    // written only when the dialog was left without a choice.
    shell::AuditScope audit(auditCommand(SelectMode::Source), {});
    audit.cancelled();
    shell::runReported(ctx.ui, [&] {
        const QString previous = selectedSource(ctx);
        ctx.state.SourceSelected = false;
        shell::CloseSourceDbsReported(ctx);
        showSelection(ctx, SelectMode::Source);
        if (!ctx.state.SourceSelected) {
            restoreSource(ctx, previous);
            return;
        }
        // Two changes of the label, so that its rule runs again (and asks for
        // the login) even when the same file was chosen.
        ctx.main.setSourceCaption(QString());
        ctx.main.setSourceCaption(shell::fromNative(ctx.state.EventiDbs.DatabaseName()));
    });
}

void CompactButton_Click(const shell::Context& ctx) {
    shell::runReported(ctx.ui, [&] {
        shell::CloseSourceDbsReported(ctx);
        const QString source = ctx.main.sourceCaption();
        shell::AuditScope audit(auditCommand(SelectMode::Compact), {source});
        if (CompactDb(ctx, source)) {
            audit.ok();
            ctx.ui.message(compactCompletedMessage(source), gui::Icon::Information);
        }
        shell::RefreshSourceDbsReported(ctx);
    });
}

void CompButton_Click(const shell::Context& ctx) {
    shell::AuditScope audit(auditCommand(SelectMode::Compact), {});
    audit.cancelled();  // unless the dialog's Compact writes the line
    shell::runReported(ctx.ui, [&] {
        // The chosen file may be the source or operator.mdb, which the
        // program itself holds exclusively: let go of them around the
        // compaction, as the source's own Compact does.
        const QString previous = selectedSource(ctx);
        releaseLanguageDb(ctx);
        shell::CloseSourceDbsReported(ctx);
        showSelection(ctx, SelectMode::Compact);
        if (!previous.isEmpty()) {
            restoreSource(ctx, previous);
        }
    });
}

void RepairButton_Click(const shell::Context& ctx) {
    shell::AuditScope audit(auditCommand(SelectMode::Repair), {});
    audit.cancelled();  // unless the dialog's Repair writes the line
    shell::runReported(ctx.ui, [&] {
        const QString previous = selectedSource(ctx);
        releaseLanguageDb(ctx);
        shell::CloseSourceDbsReported(ctx);
        showSelection(ctx, SelectMode::Repair);
        if (!previous.isEmpty()) {
            restoreSource(ctx, previous);
        }
    });
}

void CopyButton_Click(const shell::Context& ctx) {
    shell::AuditScope audit(QString::fromLatin1(CopyDatabaseCommand), {ctx.main.sourceCaption()});
    audit.cancelled();  // unless the dialog's Copy writes the line
    ctx.state.CopyEventsMode = false;
    ShowDestFile(ctx);
}

}  // namespace dbfiles
