#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

namespace dbfiles {

// The fixed work files, in the current directory.
inline const char* const kCompacted = "MDBNEW.MDB";
inline const char* const kKeptOld = "oldmdb.BAK";
inline const char* const kTempEvents = "00temp.mdb";
// Beside them: the lock that gives one instance at a time the work files of
// a folder, and the record of which files under those names are ours.
inline const char* const kWorkLock = "orvane-dbm.lock";

// A command that cannot use the work files; the text is the operator's
// message and says what was kept.
class WorkRefused : public std::runtime_error {
public:
    explicit WorkRefused(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Owns the work files of the current directory while it lives. The fixed
// names are shared by every instance started in the folder, so one instance
// at a time may use them: the first hold of a process takes an advisory lock
// (another instance holding it is refused at once, never waited for); a hold
// taken inside another (Copy Events compacting its temporary file) joins it.
//
// The lock file records the identity (device and inode) of every work file
// while it exists, and the intent to create one just before it is created.
// That record is the only proof a file under a work name is ours: the first
// hold of a process deletes the leftovers an earlier, interrupted run of the
// program proved its own, and nothing else. A file under a work name that is
// not provably ours is never deleted or replaced; claim() refuses instead.
class WorkFiles {
public:
    // `keep`: files the program holds or writes (the source, operator.mdb,
    // language.mdb, a destination), never deleted even when recorded as ours.
    // Throws WorkRefused when another instance owns the work files, files::FsError
    // when the lock file cannot be made.
    explicit WorkFiles(std::vector<std::string> keep);
    ~WorkFiles();
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;

    // Before a work file is created under `name`: refuses (WorkRefused) a file
    // already there that is not provably ours, deletes one that is, and
    // records that `name` is about to be created.
    void claim(const char* name);
    // Before a partial file is created at `path` beside a destination (a
    // fresh random name, created exclusively, in any folder): records the
    // intent, so that a run killed while writing it lets the next run delete
    // it. forgetPartial() once it was renamed into place or deleted.
    void claimPartial(const std::string& path);
    void forgetPartial(const std::string& path) noexcept;
    // After it was created: records the identity of the file under `name`.
    void record(const char* name, const files::FileId& id);
    // Adds `id` as a second identity for `name` (the name is about to be
    // replaced by that file); the older identity is dropped by settle().
    void expect(const char* name, const files::FileId& id);
    // Keeps only the identity now under `name`.
    void settle(const char* name);
    // Whether the file under `name` is the one recorded as ours.
    bool ours(const char* name) const;
    // Deletes the file under `name` if it is ours and no kept file; drops
    // its record once nothing of ours is under the name. Never throws.
    void drop(const char* name) noexcept;
    // Throws when a delete cannot be done: for the steps that must succeed.
    void remove(const char* name);

    // Folder of the work files, for messages.
    static QString folder();
};

}  // namespace dbfiles
