#include "dbfiles/fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "dbfiles/workfiles.h"
#include "platform/db/engine.h"
#include "platform/error/numbered_error.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"
#include "platform/text/numbers.h"
#include "shell/auditlog.h"
#include "shell/paths.h"
#include "shell/sourcedbs.h"

namespace dbfiles {

namespace {

std::function<void(int)>& stepHook() {
    static std::function<void(int)> hook;
    return hook;
}

void announce(int step) {
    if (stepHook()) {
        stepHook()(step);
    }
}

bool copyReported(const shell::Context& ctx, const QString& from, const QString& to) {
    const std::string source = shell::toNative(from);
    const std::string target = shell::toNative(to);
    try {
        ctx.ui.runWork([&] {
            progress::step("Copying the database");
            files::copyFile(source, target);
        });
        return true;
    } catch (const files::FsError& e) {
        ctx.ui.message(ioErrorMessage(e.number()), gui::Icon::Exclamation);
        return false;
    } catch (const progress::Cancelled&) {
        // The copy's partial file went with it; the target is as it was.
        reportCancelled(ctx.ui);
        return false;
    }
}

// A descriptor closed with its owner.
class OpenFile {
public:
    explicit OpenFile(const char* name) : m_fd(::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
        if (m_fd < 0) {
            throw files::errorFromErrno(errno, name);
        }
    }
    ~OpenFile() { ::close(m_fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The file the path stands for: a symbolic link is followed, so that the
// link stays in place and the file it points to is the one compacted.
std::string resolvedTarget(const std::string& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    return ec ? path : real.string();
}

template <typename Step>
int errorOf(Step&& step) {
    try {
        std::forward<Step>(step)();
        return 0;
    } catch (const errors::NumberedError& e) {
        return e.number();  // the engine's or the file layer's, told the same way
    }
}

// The work name the compacted path is, when a command compacts its own work
// file (Copy Events compacts "00temp.mdb"): its record must follow the
// compacted file, which takes its place.
const char* workNameOf(const std::string& path) {
    return files::sameEntry(path, kTempEvents) ? kTempEvents : nullptr;
}

// Writes the compacted file of `source` under `newPath`; false when it
// chose not to, having made nothing.
using Build = std::function<bool(const std::string& source, const char* newPath)>;

bool vacuum(const std::string& source, const char* newPath) {
    db::DBEngine().CompactDatabase(source, newPath);
    return true;
}

// How far a compaction got.
struct Reached {
    bool refused = false;   // the build chose not to: nothing was touched
    bool replaced = false;  // the new file took the path's place
};

// Runs on the worker: touches no widget and no Ui. `keep` is heldFiles().
int compact(std::vector<std::string> keep, const std::string& path, const Build& build = vacuum,
            Reached* reached = nullptr) {
    announce(CompactStep::CheckNames);
    if (files::sameEntry(path, kCompacted) || files::sameEntry(path, kKeptOld)) {
        return files::err::AlreadyExists;
    }
    if (const QString refusal = nameRefusal(path); !refusal.isEmpty()) {
        throw WorkRefused(refusal);
    }
    const std::string target = resolvedTarget(path);
    const auto original = files::info(target);
    if (original && !files::isDirectory(target) && (original->mode & 0222) == 0) {
        // The operator made it read-only; a compaction would put a writable
        // file in its place.
        throw WorkRefused(shell::fromNative(path) +
                          QStringLiteral(" is read-only, so it was not compacted and is left as "
                                         "it is."));
    }

    announce(CompactStep::ClearLeftovers);
    keep.push_back(path);
    WorkFiles work(std::move(keep));
    work.claim(kCompacted);
    work.claim(kKeptOld);

    announce(CompactStep::Compact);
    progress::step("Compacting");
    int compacted = 0;
    try {
        compacted = errorOf([&] {
            if (!build(target, kCompacted) && reached) {
                reached->refused = true;
            }
        });
    } catch (const progress::Cancelled&) {
        work.drop(kCompacted);
        throw;
    }
    if (compacted != 0 || (reached && reached->refused)) {
        work.drop(kCompacted);  // the engine removes its own, but a crash may not
        return compacted;       // the engine never touched the source
    }

    int e = 0;
    files::FileId made;
    e = errorOf([&] {
        // From here on the compacted file is handled by descriptor, and its
        // name is trusted only while it still leads to this very file.
        OpenFile file(kCompacted);
        made = files::idOf(file.fd());
        work.record(kCompacted, made);
        if (original) {
            // The copy must not be readable or writable by more people than
            // the original: operator.mdb holds the passwords.
            if (::fchmod(file.fd(), original->mode & 0777) != 0) {
                throw files::errorFromErrno(errno, kCompacted);
            }
            // Keeping the group needs rights the operator may not have; the
            // mode above already keeps others out.
            (void)::fchown(file.fd(), static_cast<uid_t>(-1), original->gid);
        }
        files::syncFile(file.fd(), kCompacted);
    });

    if (e == 0) {
        // The last safe point: from here the old file is kept and the new
        // one put in its place, which is finished whatever is asked.
        try {
            progress::step("Replacing the file");
            progress::finishing();
        } catch (const progress::Cancelled&) {
            work.drop(kCompacted);
            throw;
        }
        announce(CompactStep::KeepOld);
        e = errorOf([&] {
            // A hard link carries the database's own identity and creation
            // time, so it is recorded as ours before it is made.
            if (const auto old = files::info(target)) {
                work.expect(kKeptOld, old->id);
            }
            files::linkOrCopy(target, kKeptOld);
            work.settle(kKeptOld);
        });
    }
    if (e == 0) {
        announce(CompactStep::Replace);
        e = errorOf([&] {
            const auto named = files::info(kCompacted);
            if (!named || !(named->id == made)) {
                // Someone put another file under the name: never move it.
                throw files::FsError(
                    files::err::PathFileAccess,
                    std::string(kCompacted) + " was replaced during the compaction");
            }
            const char* workName = workNameOf(target);
            if (workName) {
                work.expect(workName, made);
            }
            // Atomic: the path holds the old file or the new one, never neither;
            // durable too (replaceFile syncs the folder).
            files::replaceFile(kCompacted, target);
            if (reached) {
                reached->replaced = true;
            }
            work.remove(kCompacted);
            if (workName) {
                work.settle(workName);
            }
        });
    }
    if (e == 0) {
        announce(CompactStep::DropOld);
        e = errorOf([&] { work.remove(kKeptOld); });
    }
    if (e != 0) {
        // The path holds a complete database whatever failed, so what is
        // left under the work names is redundant.
        work.drop(kCompacted);
        work.drop(kKeptOld);
    }
    return e;
}

}  // namespace

void setCompactStepHook(std::function<void(int step)> hook) {
    stepHook() = std::move(hook);
}

QString ioErrorMessage(int number) {
    switch (number) {
        case 57:
            return QStringLiteral("Device I/O error !");
        case 58:
            return QStringLiteral("File already exist !");
        case 61:
            return QStringLiteral("Disk full !");
        case 64:
            return QStringLiteral("Bad file Name !");
        case 67:
            return QStringLiteral("Too many files !");
        case 68:
            return QStringLiteral("Device unavailable !");
        case 70:
            return QStringLiteral("Write protected disk or locked file !");
        case 71:
            return QStringLiteral("Disk not ready !");
        case 75:
            return QStringLiteral("Path/file access error !");
        case 76:
            return QStringLiteral("Path not found !");
        default:
            return QStringLiteral("Error copying database :") + " " + QString::number(number);
    }
}

void reportCancelled(gui::Ui& ui) {
    shell::auditCancelled();
    ui.message(QStringLiteral("Operation cancelled"), gui::Icon::Information);
}

bool CompactDb(const shell::Context& ctx, const QString& path, Cancel cancel) {
    int e = 0;
    std::vector<std::string> keep = heldFiles(ctx);
    const std::string native = shell::toNative(path);
    try {
        ctx.ui.runWork([&] {
            if (cancel == Cancel::Refused) {
                progress::finishing();
            }
            e = compact(std::move(keep), native);
        });
    } catch (const WorkRefused& refused) {
        ctx.ui.message(refused.message(), gui::Icon::Exclamation);
        return false;
    } catch (const files::FsError& error) {
        e = error.number();  // the lock file could not be made or kept
    } catch (const progress::Cancelled&) {
        // The source is as it was and the work files are gone.
        reportCancelled(ctx.ui);
        return false;
    }
    if (e != 0) {
        ctx.ui.message(QStringLiteral("Error compacting DataBase ! :") + " " + QString::number(e),
                       gui::Icon::Exclamation);
        return false;
    }
    return true;
}

Rebuilt CompactDbKeeping(const shell::Context& ctx, const QString& path, const std::string& table,
                         const std::string& keptCondition, const QString& failedBefore) {
    int e = 0;
    Reached reached;
    std::vector<std::string> keep = heldFiles(ctx);
    const std::string native = shell::toNative(path);
    const Build keeping = [&](const std::string& source, const char* newPath) {
        return db::DBEngine().CopyKeeping(source, newPath, table, keptCondition).built;
    };
    try {
        ctx.ui.runWork([&] { e = compact(std::move(keep), native, keeping, &reached); });
    } catch (const WorkRefused& refused) {
        ctx.ui.message(refused.message(), gui::Icon::Exclamation);
        return Rebuilt::Reported;
    } catch (const files::FsError& error) {
        e = error.number();
    } catch (const progress::Cancelled&) {
        reportCancelled(ctx.ui);
        return Rebuilt::Reported;
    }
    if (e == 0) {
        return reached.refused ? Rebuilt::NotThisWay : Rebuilt::Done;
    }
    ctx.ui.message(reached.replaced
                       ? QStringLiteral("Error compacting DataBase ! :") + " " + QString::number(e)
                       : failedBefore + text::numberText(e),
                   gui::Icon::Exclamation);
    return Rebuilt::Reported;
}

std::vector<std::string> heldFiles(const shell::Context& ctx) {
    std::vector<std::string> held{"operator.mdb", "language.mdb"};
    const QString source = ctx.main.sourceCaption();
    if (!source.isEmpty()) {
        held.push_back(shell::toNative(source));
    }
    if (!ctx.state.EventiDbs.DatabaseName().empty()) {
        held.push_back(ctx.state.EventiDbs.DatabaseName());
    }
    return held;
}

QString nameRefusal(const std::string& path) {
    if (files::baseName(path).size() + kLongestSuffix <= files::kNameMax) {
        return QString();
    }
    return QStringLiteral("The name of ") + shell::fromNative(path) +
           QStringLiteral(
               " is too long: the database engine needs room for its work files "
               "beside it (at most ") +
           QString::number(files::kNameMax - kLongestSuffix) +
           QStringLiteral(" bytes). Nothing was changed.");
}

QString destinationRefusal(const shell::Context& ctx, const QString& dest) {
    const std::string name = shell::toNative(dest);
    const QString source = ctx.main.sourceCaption();
    if (!source.isEmpty() && files::sameFile(name, shell::toNative(source))) {
        return QStringLiteral("The destination file is the source database !");
    }
    if (files::sameFile(name, "operator.mdb")) {
        return dest + QStringLiteral(
                          " is the operators database of the program; it is never "
                          "replaced.");
    }
    if (files::sameFile(name, "language.mdb")) {
        return dest + QStringLiteral(
                          " is the language database of the program; it is never "
                          "replaced.");
    }
    return nameRefusal(name);
}

bool mayWriteDestination(const shell::Context& ctx, const QString& dest) {
    if (const QString refusal = destinationRefusal(ctx, dest); !refusal.isEmpty()) {
        ctx.ui.message(refusal, gui::Icon::Exclamation);
        return false;
    }
    const std::string name = shell::toNative(dest);
    if (!files::exists(name) || files::isDirectory(name)) {
        return true;  // a folder is refused by the copy itself, with its number
    }
    if (ctx.ui.message(dest + QStringLiteral(" already exists. Replace it ?"), gui::Icon::Question,
                       gui::Buttons::YesNo) == gui::Answer::Yes) {
        return true;
    }
    shell::auditCancelled();  // the operator's No, not a failure
    return false;
}

bool CopySourceDb(const shell::Context& ctx, const QString& target) {
    return copyReported(ctx, ctx.main.sourceCaption(), target);
}

bool CopyToDestFile(const shell::Context& ctx, const QString& file) {
    return copyReported(ctx, file, ctx.state.DestFileName);
}

bool acceptedName(const QString& path) {
    // At least four characters, ending in "mdb" in any case.
    constexpr int shortest = 4;
    return path.size() >= shortest && path.endsWith(QLatin1String("mdb"), Qt::CaseInsensitive);
}

void CopyToDestination(const shell::Context& ctx, const QString& name) {
    if (ctx.state.CopyEventsMode) {
        // Copy Events only needs the name; it does the copying itself.
        ctx.state.DestFileName = name;
        return;
    }
    shell::AuditScope audit(QString::fromLatin1(CopyDatabaseCommand),
                            {ctx.main.sourceCaption(), name});
    if (!mayWriteDestination(ctx, name)) {
        // Refused or not confirmed: nothing was closed or written.
        ctx.state.DestFileName.clear();
        return;
    }
    shell::CloseSourceDbsReported(ctx);
    if (CopySourceDb(ctx, name)) {
        audit.ok();
        ctx.ui.message("Copy of " + ctx.main.sourceCaption() + " in " + name + " completed!",
                       gui::Icon::Information);
    } else {
        ctx.state.DestFileName.clear();
    }
    shell::RefreshSourceDbsReported(ctx);
}

}  // namespace dbfiles
