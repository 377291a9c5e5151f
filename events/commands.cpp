#include "events/commands.h"

#include <filesystem>
#include <system_error>

#include "app/report.h"
#include "app/sourcedbs.h"
#include "dbfiles/destfile.h"
#include "dbfiles/fileops.h"
#include "events/rangefilter.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/fs/fs.h"
#include "platform/text/numbers.h"

namespace events {

namespace {

// The range copy is built here, in the current directory, before it goes to
// the destination.
const QString TempFile = QStringLiteral("00temp.mdb");

// Whether two names lead to the same file, whether or not it exists yet.
bool sameFile(const QString& a, const QString& b) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    if (stdfs::equivalent(a.toStdString(), b.toStdString(), ec) && !ec) {
        return true;
    }
    ec.clear();
    const auto pa = stdfs::weakly_canonical(stdfs::absolute(a.toStdString()), ec);
    if (ec) {
        return false;
    }
    const auto pb = stdfs::weakly_canonical(stdfs::absolute(b.toStdString()), ec);
    return !ec && pa == pb;
}

// A destination or a source that coincides with the files the copy works on
// would lose data: the range copy would overwrite the source with its
// filtered copy, or delete the result (or the source) together with the
// temporary file. Returns the refusal message, empty when the names are safe.
QString fileClash(const QString& source, const QString& dest, bool range) {
    if (sameFile(dest, source)) {
        return QStringLiteral("The destination file is the source database !");
    }
    if (range && sameFile(source, TempFile)) {
        return QStringLiteral("The source database is the temporary file ") + TempFile +
               QStringLiteral(" !");
    }
    if (range && sameFile(dest, TempFile)) {
        return QStringLiteral("The destination file is the temporary file ") + TempFile +
               QStringLiteral(" !");
    }
    return QString();
}

// A command reached while the range is invalid or a box holds no date (typed
// since the rule was last applied), or without a source, does nothing: no
// literal can be built. RangeValid has already beeped for the range.
bool refuse(const app::Context& ctx) {
    if (!RangeValid(ctx)) {
        return true;
    }
    if (ctx.main.sourceCaption().isEmpty()) {
        ctx.ui.beep();
        return true;
    }
    return false;
}

void copyAll(const app::Context& ctx) {
    const QString dest = ctx.state.DestFileName;
    if (!dbfiles::CopySourceDb(ctx, dest)) {
        return;
    }
    ctx.ui.message(QStringLiteral("Copy of all Events in ") + dest + QStringLiteral(" completed !"),
                   gui::Icon::Information);
}

void copyRange(const app::Context& ctx) {
    if (!dbfiles::CopySourceDb(ctx, TempFile) || !FilterCopiedEvents(ctx, TempFile) ||
        !dbfiles::CompactDb(ctx, TempFile) || !dbfiles::CopyToDestFile(ctx, TempFile)) {
        return;
    }
    try {
        fs::deleteFile(TempFile.toStdString());
    } catch (const fs::FsError&) {
        // The copy is complete; a leftover is replaced by the next run.
    }
    const auto& locale = ctx.state.Locale;
    ctx.ui.message(QStringLiteral("Copy Events from ") + locale.formatShort(ctx.main.fromText()) +
                       QStringLiteral(" to ") + locale.formatShort(ctx.main.toText()) +
                       QStringLiteral(" in ") + ctx.state.DestFileName +
                       QStringLiteral(" completed !"),
                   gui::Icon::Information);
}

}  // namespace

void CopyEvButton_Click(const app::Context& ctx) {
    if (refuse(ctx)) {
        return;
    }
    ctx.state.CopyEventsMode = true;
    // Cancel stores no name; a name left from an earlier use is never used.
    if (!dbfiles::ShowDestFile(ctx)) {
        return;
    }
    const bool all = ctx.main.allEvents();
    const QString clash = fileClash(ctx.main.sourceCaption(), ctx.state.DestFileName, !all);
    if (!clash.isEmpty()) {
        ctx.ui.message(clash, gui::Icon::Exclamation);
        return;
    }
    {
        app::MainHourglass hourglass(ctx.main);
        if (app::CloseSourceDbsReported(ctx)) {
            if (all) {
                copyAll(ctx);
            } else {
                copyRange(ctx);
            }
        }
    }
    app::RefreshSourceDbsReported(ctx);
}

bool FilterCopiedEvents(const app::Context& ctx, const QString& fileName) {
    const QString condition = BuildRangeFilter(ctx);
    if (condition.isEmpty()) {
        return true;
    }
    // Every step is tried; the last failure is the one reported.
    std::optional<int> error;
    auto& target = ctx.state.EventiDb;
    target.setDatabaseName(fileName.toStdString());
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
            target.database().Execute(statement.toStdString());
        } catch (const db::DbError& e) {
            error = e.number();
        }
    }
    try {
        target.Close();
    } catch (const db::DbError& e) {
        error = e.number();
    }
    if (error) {
        ctx.ui.message(QStringLiteral("Error copying events :") + text::numberText(*error),
                       gui::Icon::Exclamation);
        return false;
    }
    return true;
}

void DeleteButton_Click(const app::Context& ctx) {
    if (refuse(ctx)) {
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
        app::MainHourglass hourglass(ctx.main);
        const QString source = ctx.main.sourceCaption();
        if (DeleteEvents(ctx, statement) && app::CloseSourceDbsReported(ctx) &&
            dbfiles::CompactDb(ctx, source)) {
            ctx.ui.message(done, gui::Icon::Information);
        }
    }
    app::RefreshSourceDbsReported(ctx);
}

bool DeleteEvents(const app::Context& ctx, const QString& statement) {
    try {
        ctx.state.EventiDbs.database().Execute(statement.toStdString());
        return true;
    } catch (const db::DbError& e) {
        ctx.ui.message(QStringLiteral("Error deleting database :") + text::numberText(e.number()),
                       gui::Icon::Exclamation);
        return false;
    }
}

}  // namespace events
