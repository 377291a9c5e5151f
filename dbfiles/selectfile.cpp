#include "dbfiles/selectfile.h"

#include <QStringList>
#include <stdexcept>
#include <string>

#include "dbfiles/fileops.h"
#include "operators/oper1.h"
#include "platform/progress/progress.h"
#include "platform/text/numbers.h"
#include "shell/auditlog.h"
#include "shell/paths.h"
#include "shell/sourcedbs.h"

namespace dbfiles {

namespace {

QString notValidMessage(const QString& path) {
    return path + " is not a valid Database !";
}

// One line for what a repair kept, e.g. "Kept: eventi 19,998 rows (2 lost),
// sensori 12 rows. Original kept as events.mdb.bak".
QString keptLine(const db::RepairResult& result) {
    QStringList tables;
    for (const db::RepairedTable& table : result.tables) {
        QString text = QString::fromStdString(table.name) + " " + text::groupedNumber(table.kept) +
                       (table.kept == 1 ? " row" : " rows");
        if (!table.lost) {
            text += QStringLiteral(" (some unreadable rows lost)");
        } else if (*table.lost > 0) {
            text += " (" + text::groupedNumber(*table.lost) + " lost)";
        }
        tables << text;
    }
    QString line = tables.isEmpty() ? QStringLiteral("Kept: no tables.")
                                    : "Kept: " + tables.join(QStringLiteral(", ")) + ".";
    if (!result.backupPath.empty()) {
        const std::string& backup = result.backupPath;
        auto slash = backup.find_last_of('/');
        line += " Original kept as " +
                shell::fromNative(slash == std::string::npos ? backup : backup.substr(slash + 1));
    }
    return line;
}

}  // namespace

QString auditCommand(SelectMode mode) {
    switch (mode) {
        case SelectMode::Source:
            return QStringLiteral("select");
        case SelectMode::Repair:
            return QStringLiteral("repair");
        case SelectMode::Compact:
            return QStringLiteral("compact");
    }
    throw std::logic_error("no name for a selection mode");
}

QString compactCompletedMessage(const QString& path) {
    return "Compact of " + path + " completed !";
}

QString selectFailureMessage(SelectMode mode, const QString& path, const db::DbError& error) {
    const int number = error.number();
    // A file that is no database of the program's kind gets one plain message,
    // whatever is wrong inside it: the operator can only choose another file.
    // For everything else they are told what is wrong, which they can act on.
    const bool notADatabase = number == db::err::NotADatabase || number == db::err::TableNotFound ||
                              number == db::err::FieldNotFound ||
                              (number == db::err::Corrupt && mode == SelectMode::Source);
    if (notADatabase) {
        return notValidMessage(path);
    }
    const QString code = " (error " + QString::number(number) + ")";
    // Select opens operator.mdb too: only a lock on the chosen file itself
    // is told as that file's.
    if (number == db::err::Locked &&
        error.text().find(shell::toNative(path)) != std::string::npos) {
        return path + " is locked by another program !" + code;
    }
    return QString::fromStdString(error.text()) + code;
}

QString repairCompletedMessage(const QString& path, const db::RepairResult& result) {
    return "Repair of " + path + " completed !\n" + keptLine(result);
}

QString repairCounts(const db::RepairResult& result) {
    long long kept = 0;
    long long lost = 0;
    bool lostKnown = true;
    for (const db::RepairedTable& table : result.tables) {
        kept += table.kept;
        if (table.lost) {
            lost += *table.lost;
        } else {
            lostKnown = false;
        }
    }
    return QStringLiteral("kept=%1 lost=%2")
        .arg(kept)
        .arg(lostKnown ? QString::number(lost) : QStringLiteral("unknown"));
}

bool SelectDatabaseFile(const shell::Context& ctx, SelectMode mode, const QString& path) {
    shell::AppState& state = ctx.state;
    // Each Select is a command of its own: a refused name or a file that is
    // no database is a line too, before the operator tries another.
    shell::AuditScope audit(auditCommand(mode), {path});
    if (!acceptedName(path)) {
        // Nothing was done, so nothing is announced and the choice stays open.
        ctx.ui.beep();
        return false;
    }
    if (mode == SelectMode::Compact) {
        // CompactDb reports its own failure; the dialog closes either way.
        if (CompactDb(ctx, path)) {
            audit.ok();
            ctx.ui.message(compactCompletedMessage(path), gui::Icon::Information);
        }
        return true;
    }
    db::RepairResult repaired;
    auto failed = [&](const QString& message) {
        if (mode == SelectMode::Source) {
            // A half-done refresh must not keep operator.mdb locked.
            state.OperatoriDbs.Close();
            state.EventiDbs.Close();
        }
        ctx.ui.message(message, gui::Icon::Exclamation);
        return false;
    };
    try {
        if (mode == SelectMode::Source) {
            operators::SetSourceDb(state, path);
            shell::RefreshSourceDbs(state);
        } else {
            const std::string file = shell::toNative(path);
            ctx.ui.runWork([&] { repaired = db::DBEngine().RepairDatabase(file); });
        }
    } catch (const progress::Cancelled&) {
        // The file is as it was; the dialog closes as after a failure.
        reportCancelled(ctx.ui);
        return true;
    } catch (const db::DbError& e) {
        audit.error(e.number());
        return failed(selectFailureMessage(mode, path, e));
    } catch (const std::exception&) {
        return failed(notValidMessage(path));
    }
    if (mode == SelectMode::Source) {
        audit.ok();
        state.SourceSelected = true;
    } else {
        audit.ok(repairCounts(repaired));
        ctx.ui.message(repairCompletedMessage(path, repaired), gui::Icon::Information);
    }
    return true;
}

}  // namespace dbfiles
