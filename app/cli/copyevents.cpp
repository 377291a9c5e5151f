/*
 * Runs Copy Events for the command line once the destination name is known. It checks the range
 * and the file names, then asks before writing the destination. Under the hourglass and a set of
 * work files it closes the source databases and copies either the whole source or a filtered
 * range. A range goes through the temporary file, which is filtered, compacted and then copied to
 * the destination. Refusals and file errors are reported as Exclamation messages.
 */
#include "app/cli/copyevents.h"

#include <string>
#include <vector>

#include "app/sourcedbs.h"
#include "dbfiles/fileops.h"
#include "dbfiles/workfiles.h"
#include "events/commands.h"
#include "events/rangefilter.h"
#include "platform/fs/fs.h"

namespace cli {

namespace {

const QString TempFile = QString::fromLatin1(dbfiles::kTempEvents);

std::string native(const QString& path) {
    return dbfiles::toNative(path);
}

// The window's refusals of names that would lose data: the source itself,
// the temporary file of a range copy, and the program's own databases.
QString fileClash(const app::Context& ctx, const QString& source, const QString& dest, bool range) {
    // Checked for both kinds of copy; the two temporary-file checks apply to a range only, since
    // only copyRange writes that file.
    if (fs::sameFile(native(dest), native(source))) {
        return QStringLiteral("The destination file is the source database !");
    }
    if (range && fs::sameFile(native(source), dbfiles::kTempEvents)) {
        return QStringLiteral("The source database is the temporary file ") + TempFile +
               QStringLiteral(" !");
    }
    if (range && fs::sameFile(native(dest), dbfiles::kTempEvents)) {
        return QStringLiteral("The destination file is the temporary file ") + TempFile +
               QStringLiteral(" !");
    }
    // Empty when nothing clashes; the caller treats any non-empty text as the refusal message.
    return dbfiles::destinationRefusal(ctx, dest);
}

void copyAll(const app::Context& ctx) {
    const QString dest = ctx.state.DestFileName;
    if (dbfiles::CopySourceDb(ctx, dest)) {
        ctx.ui.message(
            QStringLiteral("Copy of all Events in ") + dest + QStringLiteral(" completed !"),
            gui::Icon::Information);
    }
}

void copyRange(const app::Context& ctx, dbfiles::WorkFiles& work) {
    work.claim(dbfiles::kTempEvents);
    // The temporary file is claimed before the copy writes it, and settled only once the copy has
    // succeeded.
    bool done = dbfiles::CopySourceDb(ctx, TempFile);
    if (done) {
        work.settle(dbfiles::kTempEvents);
        // The && chain stops at the first step that fails, so a failed filter skips the compaction
        // and the copy to the destination.
        done = events::FilterCopiedEvents(ctx, TempFile) && dbfiles::CompactDb(ctx, TempFile) &&
               dbfiles::CopyToDestFile(ctx, TempFile);
    }
    // A full copy of the source must not stay behind, whatever failed.
    work.drop(dbfiles::kTempEvents);
    if (!done) {
        return;
    }
    const auto& locale = ctx.state.Locale;
    ctx.ui.message(QStringLiteral("Copy Events from ") + locale.formatShort(ctx.main.fromText()) +
                       QStringLiteral(" to ") + locale.formatShort(ctx.main.toText()) +
                       QStringLiteral(" in ") + ctx.state.DestFileName +
                       QStringLiteral(" completed !"),
                   gui::Icon::Information);
}

}  // namespace

void copyEventsToDestination(const app::Context& ctx) {
    if (!events::RangeValid(ctx)) {
        return;
    }
    const bool all = ctx.main.allEvents();
    const QString source = ctx.main.sourceCaption();
    const QString dest = ctx.state.DestFileName;
    // A range copy is any copy without the All box, so !all turns on the temporary-file checks.
    if (const QString clash = fileClash(ctx, source, dest, !all); !clash.isEmpty()) {
        ctx.ui.message(clash, gui::Icon::Exclamation);
        return;
    }
    if (!dbfiles::mayWriteDestination(ctx, dest)) {
        return;
    }
    {
        app::MainHourglass hourglass(ctx.main);
        // The files already held plus the destination make up the list given to WorkFiles; if
        // WorkFiles refuses, the WorkRefused message is shown and nothing is closed or copied.
        std::vector<std::string> keep = dbfiles::heldFiles(ctx);
        keep.push_back(native(dest));
        try {
            dbfiles::WorkFiles work(std::move(keep));
            if (app::CloseSourceDbsReported(ctx)) {
                if (all) {
                    copyAll(ctx);
                } else {
                    copyRange(ctx, work);
                }
            }
        } catch (const dbfiles::WorkRefused& refused) {
            ctx.ui.message(refused.message(), gui::Icon::Exclamation);
        } catch (const fs::FsError& e) {
            ctx.ui.message(dbfiles::ioErrorMessage(e.number()), gui::Icon::Exclamation);
        }
    }
    // Runs after the hourglass's block on success, on failure and after a caught exception alike;
    // only the early returns above skip it, and they return before CloseSourceDbsReported is
    // reached.
    app::RefreshSourceDbsReported(ctx);
}

}  // namespace cli
