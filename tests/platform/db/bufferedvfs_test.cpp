// The buffered writing of new files: whatever order SQLite writes, reads,
// truncates and asks the size in, the file and every answer must be those of
// the default file system, and pages that never reach the disk must not go
// unnoticed.
#include "platform/db/bufferedvfs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/sqlite_api.h"
#include "tests/platform/db/dbtest.h"

namespace {

using testing_support::TempDir;

// The default page size of every scripted write; write() multiplies a page number by it, so
// write(40, 'x') starts at byte 163840.
constexpr int kPage = 4096;

// One file opened directly through a file system, as SQLite opens a
// database file.
class RawFile {
public:
    // A null name makes sqlite3_vfs_find return SQLite's default file system, which replay uses as
    // the reference. Each file system says in szOsFile how large its sqlite3_file must be, since
    // it keeps its own state after the common header. Zeroing that block leaves pMethods null
    // until xOpen succeeds, and close() depends on this.
    RawFile(const char* vfsName, const std::string& path) : m_vfs(sqlite3_vfs_find(vfsName)) {
        m_memory.reset(static_cast<char*>(::operator new(m_vfs->szOsFile)));
        std::memset(m_memory.get(), 0, m_vfs->szOsFile);
        const int flags = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        // The name is kept in the object so the pointer handed to xOpen stays valid for as long as
        // the file is open.
        m_name = path;
        if (m_vfs->xOpen(m_vfs, m_name.c_str(), file(), flags, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    // Safe to reach after an explicit close, because close() does nothing a second time.
    ~RawFile() { close(); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(m_memory.get()); }
    const sqlite3_io_methods& io() { return *file()->pMethods; }
    // Returns SQLITE_OK without calling the file system when pMethods is null. Clearing pMethods
    // after xClose means replay's explicit close and the later destructor close the file only
    // once.
    int close() {
        if (!file()->pMethods) {
            return SQLITE_OK;
        }
        const int rc = io().xClose(file());
        file()->pMethods = nullptr;
        return rc;
    }

private:
    // The block came from raw operator new, so it goes back through operator delete and not
    // delete[].
    struct Free {
        void operator()(char* p) const { ::operator delete(p); }
    };
    sqlite3_vfs* m_vfs;
    std::string m_name;
    std::unique_ptr<char, Free> m_memory;
};

// A page of one repeated byte, so that a page in the wrong place shows.
std::string page(char fill, int size = kPage) {
    return std::string(static_cast<size_t>(size), fill);
}

// One scripted step. Only the fields its kind uses matter; the rest keep their defaults.
struct Op {
    enum Kind { Write, Read, Truncate, Size, Sync } kind;
    long long offset = 0;  // Write, Read; the new size for Truncate
    std::string data;      // Write
    int length = 0;        // Read
};

// Takes a page number, not a byte offset. With a size other than kPage the offset still steps by
// kPage, so write(16, 'q', 65536) starts at 65536, right after a 64 KiB page written at 0.
Op write(long long pageNo, char fill, int size = kPage) {
    return {Op::Write, pageNo * kPage, page(fill, size), 0};
}
// Takes raw bytes, so a read can start and end inside a page.
Op read(long long offset, int length) {
    return {Op::Read, offset, {}, length};
}
Op truncateTo(long long size) {
    return {Op::Truncate, size, {}, 0};
}
Op size() {
    return {Op::Size, 0, {}, 0};
}
Op sync() {
    return {Op::Sync, 0, {}, 0};
}

// What each step answered, in order, then the file's bytes after closing.
std::vector<std::string> replay(const char* vfs, const std::string& path,
                                const std::vector<Op>& ops) {
    std::vector<std::string> answers;
    {
        // Scoped so the file object is gone before its bytes are read back below.
        RawFile f(vfs, path);
        for (const Op& op : ops) {
            std::string answer;
            switch (op.kind) {
                case Op::Write:
                    answer = std::to_string(f.io().xWrite(
                        f.file(), op.data.data(), static_cast<int>(op.data.size()), op.offset));
                    break;
                case Op::Read: {
                    // Prefilled with '?' so bytes a read leaves untouched show in the answer. The
                    // comparison therefore also covers how each file system fills the unread part
                    // of a short read.
                    std::string out(static_cast<size_t>(op.length), '?');
                    const int rc = f.io().xRead(f.file(), out.data(), op.length, op.offset);
                    answer = std::to_string(rc) + ":" + out;
                    break;
                }
                case Op::Truncate:
                    answer = std::to_string(f.io().xTruncate(f.file(), op.offset));
                    break;
                case Op::Size: {
                    // Starts at -1 so a call that fails without setting the size shows up as a
                    // difference.
                    sqlite3_int64 bytes = -1;
                    const int rc = f.io().xFileSize(f.file(), &bytes);
                    answer = std::to_string(rc) + ":" + std::to_string(bytes);
                    break;
                }
                case Op::Sync:
                    answer = std::to_string(f.io().xSync(f.file(), SQLITE_SYNC_NORMAL));
                    break;
            }
            answers.push_back(answer);
        }
        // The close's result is an answer too, so a failure to write out held pages at the close
        // differs from the default.
        answers.push_back("close " + std::to_string(f.close()));
    }
    std::ifstream in(path, std::ios::binary);
    // The last answer is the whole file after the close, so held pages that were never written
    // show as a shorter or different file.
    answers.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return answers;
}

struct Script {
    const char* name;
    std::vector<Op> ops;
};

std::vector<Op> pagesInOrder(int count) {
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) {
        // Page i holds 'A' + i % 26, so neighbouring pages differ and a page written to the wrong
        // place changes the file.
        ops.push_back(write(i, static_cast<char>('A' + i % 26)));
    }
    return ops;
}

TEST(BufferedVfs, EveryAnswerAndTheFileAreThoseOfTheDefault) {
    std::vector<Script> scripts = {
        // Far more pages than the buffer holds: written out as it fills.
        {"pages in order", pagesInOrder(100)},
        {"a held page written again",
         {write(0, 'a'), write(1, 'b'), write(2, 'c'), write(1, 'B'), read(kPage, kPage)}},
        {"a page before the held ones", {write(5, 'f'), write(6, 'g'), write(2, 'c'), size()}},
        {"a gap, then on in order", {write(0, 'a'), write(40, 'x'), write(41, 'y'), size()}},
        {"a read in the gap before held pages",
         {write(0, 'a'), write(40, 'x'), read(20 * kPage, kPage)}},
        {"reads inside, across and past what is held",
         {write(0, 'a'), sync(), write(1, 'b'), write(2, 'c'), read(kPage + 100, 200),
          read(kPage - 10, 20), read(2 * kPage, kPage), read(3 * kPage, kPage),
          read(2 * kPage + 4000, 200)}},
        {"the size while pages are held", {write(0, 'a'), size(), write(1, 'b'), size()}},
        {"cut while pages are held",
         {write(0, 'a'), write(1, 'b'), write(2, 'c'), truncateTo(kPage), size(), write(1, 'd')}},
        {"a write larger than the buffer", {write(0, 'a'), write(1, 'L', 40 * kPage), size()}},
        {"large pages", {write(0, 'p', 65536), write(16, 'q', 65536), write(32, 'r', 65536)}},
        {"synced between pages", {write(0, 'a'), sync(), write(1, 'b'), sync(), write(2, 'c')}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        // A fresh folder per script, so both runs start from a file that does not yet exist.
        TempDir dir;
        const auto expected = replay(nullptr, dir.file("plain.mdb"), script.ops);
        const auto actual = replay(db::detail::bufferedVfs(), dir.file("buffered.mdb"), script.ops);
        // Asserted first so the index loop below stays inside both vectors.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Compares with ==, so a mismatch reports only the step number and not kilobytes of
            // page contents.
            EXPECT_TRUE(actual[i] == expected[i]) << "step " << i << " answered differently";
        }
    }
}

// Held pages that cannot be written (the file may grow no further) fail
// the sync that writes them out, and when nothing syncs, the check after
// the close reports them: a file missing its last pages is never taken for
// complete.
TEST(BufferedVfs, PagesThatNeverReachTheFileAreReported) {
    struct Case {
        const char* name;
        bool syncBeforeClose;
    };
    for (const Case c : {Case{"synced", true}, Case{"closed without a sync", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("full.mdb");
        const int code = dbtest::runInChild([&] {
            // With SIGXFSZ ignored, a write past the size limit fails with an error instead of
            // ending the process, so the failure reaches the file system as an I/O error.
            signal(SIGXFSZ, SIG_IGN);
            // 8 pages is 32768 bytes. The loop writes 12 pages, so pages 8 to 11 can never reach
            // the file.
            rlimit limit{8 * kPage, 8 * kPage};
            setrlimit(RLIMIT_FSIZE, &limit);
            const db::detail::BufferedWriteCheck check;
            RawFile f(db::detail::bufferedVfs(), path);
            for (int i = 0; i < 12; ++i) {
                const std::string data = page('z');
                // All 12 writes must succeed, because the buffered file only holds them. A failure
                // returns 1.
                if (f.io().xWrite(f.file(), data.data(), kPage, i * kPage) != SQLITE_OK) {
                    return 1;  // held, so no write may fail yet
                }
            }
            // When a sync is made, it is what writes the held pages out past the limit, so it must
            // fail. Success returns 2.
            if (c.syncBeforeClose && f.io().xSync(f.file(), SQLITE_SYNC_NORMAL) == SQLITE_OK) {
                return 2;
            }
            // The close's result is ignored: the check below must report the lost pages either
            // way.
            f.close();
            try {
                // verify must throw. Returning normally gives 3, a DbError of another number gives
                // 4, and only IoError gives 0.
                check.verify(path);
                return 3;
            } catch (const db::DbError& e) {
                return e.number() == db::err::IoError ? 0 : 4;
            }
        });
        EXPECT_EQ(code, 0);
    }
}

TEST(BufferedVfs, AFileNamedAsAUriIsTheFileOfThatName) {
    TempDir dir;
    // '?', '#', '%', '&' and a leading "file:" all mean something in a URI. The table is found
    // only if fileUri escapes them into the plain file name.
    for (const std::string name : {"plain.mdb", "we?ird #1 %41&'.mdb", "file:x.mdb"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        dbtest::createDb(path, "CREATE TABLE t(x); INSERT INTO t VALUES (42);");
        // The same file, also when the path starts with two slashes.
        for (const std::string& spelling : {path, "/" + path}) {
            sqlite3* raw = nullptr;
            // The vfs parameter picks the buffered file system for this connection;
            // SQLITE_OPEN_URI makes sqlite3_open_v2 parse it.
            const std::string uri =
                db::detail::fileUri(spelling) + "?vfs=" + db::detail::bufferedVfs();
            ASSERT_EQ(
                sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                SQLITE_OK);
            db::detail::ConnectionPtr connection(raw);
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT x FROM t", -1, &stmt, nullptr), SQLITE_OK);
            db::detail::StatementPtr owned(stmt);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(stmt, 0), 42);
        }
    }
    // Only the three files createDb made are there, so no spelling opened or left a file under
    // another name.
    EXPECT_EQ(dbtest::filesIn(dir.path()).size(), 3u);
}

}  // namespace
