#include "dbfiles/accessimport.h"

#include <QFileInfo>

#include "dbfiles/fileops.h"
#include "dbfiles/frmopen.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"
#include "platform/text/numbers.h"
#include "shell/auditlog.h"
#include "shell/paths.h"
#include "shell/sourcedbs.h"

namespace dbfiles {

namespace {

// Tells the operator how far the import has come, one step per table, and
// stops it when asked (progress::Cancelled, thrown through the import).
void follow(const accessdb::ImportProgress& now, int& table) {
    if (now.finishing) {
        progress::finishing();
        return;
    }
    if (now.tableNumber != table) {
        table = now.tableNumber;
        progress::step("Importing " + now.table);
    }
    if (now.total > 0) {
        progress::total(now.total);
        progress::done(now.rows);
    }
    progress::checkpoint();
}

}  // namespace

bool isAccessDatabase(const QString& path) {
    return accessdb::isAccessFile(shell::toNative(path));
}

QString proposedImportName(const QString& accessPath) {
    const QFileInfo info(accessPath);
    const QString stem = info.completeBaseName();
    const QString folder = accessPath.left(accessPath.size() - info.fileName().size());
    return folder + (stem.isEmpty() ? info.fileName() : stem) + QStringLiteral("-imported.mdb");
}

QStringList importCountLines(const accessdb::ImportResult& result) {
    QStringList lines;
    for (const accessdb::TableCount& table : result.tables) {
        lines << QString::fromStdString(table.name) + QStringLiteral(": ") +
                     text::groupedNumber(table.read) + QStringLiteral(" rows read, ") +
                     text::groupedNumber(table.written) + QStringLiteral(" rows written");
    }
    return lines;
}

QString importCompletedMessage(const QString& name, const accessdb::ImportResult& result) {
    return (QStringList{QStringLiteral("Import of ") + name + QStringLiteral(" completed !")} +
            importCountLines(result))
        .join(QLatin1Char('\n'));
}

std::optional<accessdb::ImportResult> ImportAccessFile(const shell::Context& ctx,
                                                       const QString& source, const QString& dest,
                                                       bool announce) {
    // An import is a command of its own in the maintenance log, also when
    // the selection dialog offered it on the way to selecting a file.
    shell::AuditScope audit(QStringLiteral("import"), {source, dest});
    // The new file is a database of the program: its name follows the
    // selection dialog's rule, so that it can be selected afterwards.
    if (!acceptedName(dest)) {
        ctx.ui.beep();
        return std::nullopt;
    }
    if (files::sameFile(shell::toNative(source), shell::toNative(dest))) {
        ctx.ui.message(dest + QStringLiteral(" is the Access file itself: choose another name !"),
                       gui::Icon::Exclamation);
        return std::nullopt;
    }
    if (!mayWriteDestination(ctx, dest)) {
        return std::nullopt;  // refused, or No to replacing it: nothing was touched
    }
    // Asked and answered Yes above, or the name is free: a file that
    // appeared since is still never replaced unasked.
    const bool replace = QFileInfo::exists(dest);
    try {
        accessdb::ImportResult result;
        ctx.ui.runWork([&] {
            int table = 0;
            result = accessdb::importAccess(
                shell::toNative(source), shell::toNative(dest), replace,
                [&](const accessdb::ImportProgress& now) { follow(now, table); });
        });
        long long written = 0;
        for (const accessdb::TableCount& table : result.tables) {
            written += table.written;
        }
        audit.ok(QStringLiteral("tables=%1 rows=%2").arg(result.tables.size()).arg(written));
        if (announce) {
            ctx.ui.message(importCompletedMessage(QFileInfo(source).fileName(), result),
                           gui::Icon::Information);
        }
        return result;
    } catch (const progress::Cancelled&) {
        // The reader was ended and its work file removed: nothing written.
        audit.cancelled();
        reportCancelled(ctx.ui);
        return std::nullopt;
    } catch (const accessdb::ImportError& e) {
        audit.error(e.number());
        ctx.ui.message(QString::fromStdString(e.text()) + QStringLiteral(" (error ") +
                           QString::number(e.number()) + QLatin1Char(')'),
                       gui::Icon::Exclamation);
        return std::nullopt;
    }
}

}  // namespace dbfiles
