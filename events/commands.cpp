#include "events/commands.h"

#include <QDebug>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbfiles/fileops.h"
#include "dbfiles/workfiles.h"
#include "events/rangefilter.h"
#include "platform/db/database.h"
#include "platform/db/engine.h"
#include "platform/db/error.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"
#include "platform/text/numbers.h"
#include "shell/auditlog.h"
#include "shell/paths.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

namespace events {

namespace {

// The range copy is built here, in the current directory, before it goes to
// the destination.
const QString TempFile = QStringLiteral("00temp.mdb");

// A destination or a source that coincides with the files the copy works on
// would lose data: the range copy would overwrite the source with its
// filtered copy, or delete the result (or the source) together with the
// temporary file. Returns the refusal message, empty when the names are safe.
QString fileClash(const shell::Context& ctx, const QString& source, const QString& dest,
                  bool range) {
    if (files::sameFile(shell::toNative(dest), shell::toNative(source))) {
        return QStringLiteral("The destination file is the source database !");
    }
    if (range && files::sameFile(shell::toNative(source), dbfiles::kTempEvents)) {
        return QStringLiteral("The source database is the temporary file ") + TempFile +
               QStringLiteral(" !");
    }
    if (range && files::sameFile(shell::toNative(dest), dbfiles::kTempEvents)) {
        return QStringLiteral("The destination file is the temporary file ") + TempFile +
               QStringLiteral(" !");
    }
    return dbfiles::destinationRefusal(ctx, dest);
}

// The files no step may delete or replace: those the program holds, and
// the destination being written.
std::vector<std::string> keptFiles(const shell::Context& ctx, const QString& dest) {
    auto keep = dbfiles::heldFiles(ctx);
    if (!dest.isEmpty()) {
        keep.push_back(shell::toNative(dest));
    }
    return keep;
}

// With ORVANE_DEBUG set, which way a command made its file, on standard
// error.
void debugRoute(const QString& line) {
    if (qEnvironmentVariableIsSet("ORVANE_DEBUG")) {
        qDebug().noquote() << line;
    }
}

CopyRoute& lastRoute() {
    static CopyRoute route = CopyRoute::Steps;
    return route;
}

std::function<void(int)>& stepHook() {
    static std::function<void(int)> hook;
    return hook;
}

void announce(int step) {
    if (stepHook()) {
        stepHook()(step);
    }
}

// Runs a command's body while this instance owns the work files of the
// folder; a refusal (another instance at work, a work name that is not ours)
// is shown and nothing is touched.
void underWorkFiles(const shell::Context& ctx, std::vector<std::string> keep,
                    const std::function<void(dbfiles::WorkFiles&)>& body) {
    try {
        dbfiles::WorkFiles work(std::move(keep));
        body(work);
    } catch (const dbfiles::WorkRefused& refused) {
        ctx.ui.message(refused.message(), gui::Icon::Exclamation);
    } catch (const files::FsError& e) {
        ctx.ui.message(dbfiles::ioErrorMessage(e.number()), gui::Icon::Exclamation);
    }
}

void copyAll(const shell::Context& ctx) {
    const QString dest = ctx.state.DestFileName;
    if (!dbfiles::CopySourceDb(ctx, dest)) {
        return;
    }
    shell::auditOk();
    ctx.ui.message(QStringLiteral("Copy of all Events in ") + dest + QStringLiteral(" completed !"),
                   gui::Icon::Information);
}

// Puts the file built beside the destination in its place, as the copy to
// the destination puts its own partial file: one rename, the folder synced.
// The partial file does not outlive a failure.
bool placeBuilt(const shell::Context& ctx, const std::string& partial) {
    try {
        files::replaceFile(partial, shell::toNative(ctx.state.DestFileName));
        return true;
    } catch (const files::FsError& e) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        ctx.ui.message(dbfiles::ioErrorMessage(e.number()), gui::Icon::Exclamation);
        return false;
    }
}

void copyRange(const shell::Context& ctx, dbfiles::WorkFiles& work) {
    announce(CopyStep::CopyToTemp);
    // Claimed on either route, so a file of someone else's under the name
    // is reported the same way whichever route the source allows.
    work.claim(dbfiles::kTempEvents);
    const std::string dest = shell::toNative(ctx.state.DestFileName);
    if (files::isDirectory(dest)) {
        // What the copy to the destination would say, before any work.
        work.drop(dbfiles::kTempEvents);
        ctx.ui.message(dbfiles::ioErrorMessage(files::err::PathFileAccess), gui::Icon::Exclamation);
        return;
    }
    bool done = false;
    CopyRoute route = CopyRoute::Steps;
    // Built directly, the file is written where the copy to the destination
    // writes its partial file, and renamed into place: no temporary copy
    // and no second copy of it, so the run needs the room of the result
    // only. A failure or Cancel leaves neither it nor the destination.
    // Recorded before it exists: a run killed while building it leaves a
    // file the next run proves its own and deletes.
    const std::string partial = files::partialName(dest);
    work.claimPartial(partial);
    try {
        route = BuildKeptCopy(ctx, partial);
    } catch (const progress::Cancelled&) {
        // The engine left no file: the command ends here.
        work.forgetPartial(partial);
        work.drop(dbfiles::kTempEvents);
        dbfiles::reportCancelled(ctx.ui);
        return;
    }
    if (route == CopyRoute::Direct) {
        // Compact by construction: no filter, no compaction, no copy.
        announce(CopyStep::CopyToDest);
        done = placeBuilt(ctx, partial);
    }
    work.forgetPartial(partial);
    if (route != CopyRoute::Direct) {
        const bool copied = dbfiles::CopySourceDb(ctx, TempFile);
        if (copied) {
            work.settle(dbfiles::kTempEvents);
        }
        done = copied;
        if (done) {
            announce(CopyStep::Filter);
            done = FilterCopiedEvents(ctx, TempFile);
        }
        if (done) {
            announce(CopyStep::Compact);
            done = dbfiles::CompactDb(ctx, TempFile);
        }
        if (done) {
            announce(CopyStep::CopyToDest);
            done = dbfiles::CopyToDestFile(ctx, TempFile);
        }
    }
    announce(CopyStep::DropTemp);
    // A full copy of the source must not stay behind, whatever failed.
    work.drop(dbfiles::kTempEvents);
    if (!done) {
        return;
    }
    shell::auditOk();
    const auto& locale = ctx.state.Locale;
    ctx.ui.message(QStringLiteral("Copy Events from ") + locale.formatShort(ctx.main.fromText()) +
                       QStringLiteral(" to ") + locale.formatShort(ctx.main.toText()) +
                       QStringLiteral(" in ") + ctx.state.DestFileName +
                       QStringLiteral(" completed !"),
                   gui::Icon::Information);
}

}  // namespace

QString AuditedRange(const shell::Context& ctx) {
    const auto& locale = ctx.state.Locale;
    return shell::auditRange(ctx.main.allEvents(), locale.parse(ctx.main.fromText()),
                             locale.parse(ctx.main.toText()));
}

bool CommandRefused(const shell::Context& ctx) {
    if (!RangeValid(ctx)) {
        return true;
    }
    if (ctx.main.sourceCaption().isEmpty()) {
        ctx.ui.beep();
        return true;
    }
    return false;
}

void setStepHook(std::function<void(int step)> hook) {
    stepHook() = std::move(hook);
}

void CopyEventsToDestination(const shell::Context& ctx) {
    shell::AuditScope audit(QStringLiteral("copy-events"),
                            {ctx.main.sourceCaption(), ctx.state.DestFileName}, AuditedRange(ctx));
    // The range may have changed while the destination was asked for.
    if (CommandRefused(ctx)) {
        return;
    }
    const bool all = ctx.main.allEvents();
    const QString dest = ctx.state.DestFileName;
    const QString clash = fileClash(ctx, ctx.main.sourceCaption(), dest, !all);
    if (!clash.isEmpty()) {
        ctx.ui.message(clash, gui::Icon::Exclamation);
        return;
    }
    if (!dbfiles::mayWriteDestination(ctx, dest)) {
        return;
    }
    {
        // One progress dialog from the first copy to the last.
        gui::ProgressSession oneDialog(ctx.ui);
        underWorkFiles(ctx, keptFiles(ctx, dest), [&](dbfiles::WorkFiles& work) {
            if (shell::CloseSourceDbsReported(ctx)) {
                if (all) {
                    copyAll(ctx);
                } else {
                    copyRange(ctx, work);
                }
            }
        });
    }
    shell::RefreshSourceDbsReported(ctx);
}

CopyRoute BuildKeptCopy(const shell::Context& ctx, const std::string& target) {
    const QString condition = BuildRangeFilter(ctx);
    if (condition.isEmpty()) {
        return CopyRoute::Steps;
    }
    const std::string source = shell::toNative(ctx.main.sourceCaption());
    CopyRoute route = CopyRoute::Steps;
    QString why;
    const std::string kept = condition.toStdString();
    try {
        db::KeptCopy built;
        ctx.ui.runWork([&] {
            progress::step("Selecting the events");
            built = db::DBEngine().CopyKeeping(source, target, "eventi", kept);
        });
        route = built.built ? CopyRoute::Direct : CopyRoute::Steps;
        std::string how = built.rowsAsStored ? "rows copied as stored"
                                             : "rows copied by SQL: " + built.rowsReason;
        for (std::size_t i = 0; i < built.indexesFromRows.size(); ++i) {
            how += (i == 0 ? ", index built from them: " : ", ") + built.indexesFromRows[i];
        }
        why = QString::fromStdString(built.built ? how : built.reason);
    } catch (const db::DbError& e) {
        // Whatever stopped it (a lock, a full disk), the usual steps meet it
        // again and report it in their words; the engine left no file.
        why = QString::fromStdString(e.text());
    }
    debugRoute(QStringLiteral("Copy Events of ") + shell::fromNative(source) +
               (route == CopyRoute::Direct
                    ? QStringLiteral(" built directly, ") + why
                    : QStringLiteral(" by copy, delete, compaction: ") + why));
    lastRoute() = route;
    return route;
}

CopyRoute LastCopyRoute() {
    return lastRoute();
}

bool FilterCopiedEvents(const shell::Context& ctx, const QString& fileName) {
    const QString condition = BuildRangeFilter(ctx);
    if (condition.isEmpty()) {
        return true;
    }
    // Every step is tried; the last failure is the one reported.
    std::optional<int> error;
    bool cancelled = false;
    auto& target = ctx.state.EventiDb;
    target.setDatabaseName(shell::toNative(fileName));
    try {
        target.Refresh();
    } catch (const db::DbError& e) {
        error = e.number();
    }
    // Never run the statement on a file that did not open: the open's own
    // error is then the one the operator sees.
    if (target.isOpen()) {
        const QString statement =
            QStringLiteral("DELETE FROM eventi WHERE  NOT (") + condition + QStringLiteral(")");
        try {
            // The compaction right after rewrites the file: zeroing what the
            // delete frees would only cost time.
            ctx.ui.runWork([&] {
                progress::step("Selecting the events");
                target.database().Execute(statement.toStdString(), db::Database::FreedPages::Left);
            });
        } catch (const db::DbError& e) {
            error = e.number();
        } catch (const progress::Cancelled&) {
            cancelled = true;  // rolled back; the copy is dropped by the caller
        }
    }
    try {
        target.Close();
    } catch (const db::DbError& e) {
        error = e.number();
    }
    if (cancelled) {
        dbfiles::reportCancelled(ctx.ui);
        return false;
    }
    if (error) {
        ctx.ui.message(QStringLiteral("Error copying events :") + text::numberText(*error),
                       gui::Icon::Exclamation);
        return false;
    }
    return true;
}

void DeleteButton_Click(const shell::Context& ctx) {
    shell::AuditScope audit(QStringLiteral("delete-events"), {ctx.main.sourceCaption()},
                            AuditedRange(ctx));
    if (CommandRefused(ctx)) {
        return;
    }
    const QString condition = BuildRangeFilter(ctx);
    QString question;
    QString statement;
    QString done;
    if (!condition.isEmpty()) {
        const auto& locale = ctx.state.Locale;
        const QString range = QStringLiteral("Delete events from ") +
                              locale.formatShort(ctx.main.fromText()) + QStringLiteral(" to ") +
                              locale.formatShort(ctx.main.toText());
        question = range + QStringLiteral(" ?");
        statement = QStringLiteral("DELETE FROM eventi WHERE ") + condition;
        done = range + QStringLiteral(" completed !");
    } else {
        question = QStringLiteral("Delete all events : are you sure ?");
        statement = QStringLiteral("DELETE FROM eventi ");
        done = QStringLiteral("Delete of all events completed !");
    }
    if (ctx.ui.message(question, gui::Icon::Question, gui::Buttons::OkCancel) == gui::Answer::Ok) {
        // One progress dialog for the delete and the compaction.
        gui::ProgressSession oneDialog(ctx.ui);
        const QString source = ctx.main.sourceCaption();
        // The engine writes a journal beside the source: a name with no room
        // for it would fail half way, so it is refused before anything.
        if (const QString refusal = dbfiles::nameRefusal(shell::toNative(source));
            !refusal.isEmpty()) {
            ctx.ui.message(refusal, gui::Icon::Exclamation);
        } else {
            // One hold for the delete and its compaction, so no other instance
            // uses the work files in between.
            underWorkFiles(ctx, keptFiles(ctx, QString()), [&](dbfiles::WorkFiles&) {
                announce(DeleteStep::Delete);
                const std::optional<long long> going = RebuildPays(ctx, statement);
                if (going) {
                    const dbfiles::Rebuilt rebuilt = RebuildKeeping(ctx, condition);
                    debugRoute(QStringLiteral("Delete Events of ") + source +
                               (rebuilt == dbfiles::Rebuilt::NotThisWay
                                    ? QStringLiteral(" by delete and compaction: the file's shape "
                                                     "does not allow a rebuild")
                                    : QStringLiteral(" rebuilt from the events kept")));
                    switch (rebuilt) {
                        case dbfiles::Rebuilt::Done:
                            audit.setCounts(QStringLiteral("deleted=%1").arg(*going));
                            audit.ok();
                            ctx.ui.message(done, gui::Icon::Information);
                            return;
                        case dbfiles::Rebuilt::Reported:
                            return;
                        case dbfiles::Rebuilt::NotThisWay:
                            // The steps, on the source open again.
                            if (!shell::RefreshSourceDbsReported(ctx)) {
                                return;
                            }
                            break;
                    }
                }
                if (!going) {
                    debugRoute(QStringLiteral("Delete Events of ") + source +
                               QStringLiteral(" by delete and compaction: most events stay"));
                }
                if (!DeleteEvents(ctx, statement)) {
                    return;
                }
                announce(DeleteStep::Close);
                // The events are deleted: the compaction finishes the command.
                if (shell::CloseSourceDbsReported(ctx) &&
                    dbfiles::CompactDb(ctx, source, dbfiles::Cancel::Refused)) {
                    audit.ok();
                    ctx.ui.message(done, gui::Icon::Information);
                }
            });
        }
    } else {
        audit.cancelled();
    }
    shell::RefreshSourceDbsReported(ctx);
}

std::optional<long long> RebuildPays(const shell::Context& ctx, const QString& statement) {
    try {
        const auto& source = ctx.state.EventiDbs.database();
        const long long all = source.Matching("DELETE FROM eventi");
        if (!statement.contains(QStringLiteral(" WHERE "))) {
            return all;  // every event goes
        }
        const long long going = source.Matching(statement.toStdString());
        return going * 2 > all ? std::optional<long long>(going) : std::nullopt;
    } catch (const db::DbError&) {
        return std::nullopt;  // the statement meets the cause and reports it
    }
}

dbfiles::Rebuilt RebuildKeeping(const shell::Context& ctx, const QString& condition) {
    announce(DeleteStep::Close);
    if (!shell::CloseSourceDbsReported(ctx)) {
        return dbfiles::Rebuilt::Reported;
    }
    // The rows DELETE FROM eventi WHERE condition leaves: those for which
    // the condition is false or null, so NOT (condition) true or null.
    const std::string kept =
        condition.isEmpty() ? std::string() : "NOT (" + condition.toStdString() + ")";
    return dbfiles::CompactDbKeeping(ctx, ctx.main.sourceCaption(), "eventi", kept,
                                     QStringLiteral("Error deleting database :"));
}

bool DeleteEvents(const shell::Context& ctx, const QString& statement) {
    try {
        long long deleted = 0;
        // A compaction always follows and rewrites the file, so the freed
        // pages need not be zeroed first (Debian's SQLite would).
        ctx.ui.runWork([&] {
            progress::step("Deleting the events");
            deleted = ctx.state.EventiDbs.database().Execute(statement.toStdString(),
                                                             db::Database::FreedPages::Left);
        });
        if (shell::AuditScope* audit = shell::AuditScope::current()) {
            audit->setCounts(QStringLiteral("deleted=%1").arg(deleted));
        }
        return true;
    } catch (const progress::Cancelled&) {
        // Rolled back: the source is as it was.
        dbfiles::reportCancelled(ctx.ui);
        return false;
    } catch (const db::DbError& e) {
        shell::auditError(e.number());
        ctx.ui.message(QStringLiteral("Error deleting database :") + text::numberText(e.number()),
                       gui::Icon::Exclamation);
        return false;
    }
}

}  // namespace events
