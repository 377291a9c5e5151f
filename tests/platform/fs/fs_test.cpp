/*
 * Checks the file layer used to copy, move, replace, link and delete database files: which error
 * numbers its failures carry, that a failed copy leaves the target untouched, and how file
 * identity and lock files behave. Faults are injected process-wide through files::injectWriteFault
 * and files::injectSyncFault. Each injected fault is used up by the first copy it breaks. The
 * FsTest fixture clears both faults after every test so none carries over. ReadOnlyFolder,
 * NoMoreFiles and OtherDeviceDir bring about a refused write, a full descriptor table and a second
 * file system, and pattern supplies reproducible file contents.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "platform/fs/fs.h"
#include "tests/support/errornumber.h"
#include "tests/support/holdingchild.h"
#include "tests/support/tempdir.h"

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Runs `op` and returns the error number it throws, or 0.
int errorNumberOf(const std::function<void()>& op) {
    return testing_support::errorNumber<files::FsError>(op);
}

// Makes sure a test that injects a fault never leaves it for the next test.
class FsTest : public ::testing::Test {
protected:
    // Passing 0 clears an injected fault. This matters for a test that ends early, or whose
    // ReadOnlyFolder injected EACCES that no copy used up.
    void TearDown() override {
        files::injectWriteFault(0);
        files::injectSyncFault(0);
    }
    TempDir dir;
};

// A folder nobody may change, not even root: the immutable attribute. Where
// the file system has no such attribute the refusal is injected instead.
class ReadOnlyFolder {
public:
    // FS_IOC_GETFLAGS and FS_IOC_SETFLAGS read and write the inode's attribute flags. Setting
    // FS_IMMUTABLE_FL needs a privilege that a test process may lack, and some file systems do not
    // support the flag at all.
    explicit ReadOnlyFolder(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY)) {
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_real = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        // An injected fault only makes writes fail, so tests must check real() before expecting a
        // delete or rename to be refused.
        if (!m_real) {
            files::injectWriteFault(EACCES);
        }
    }
    // The flag is cleared only if this object set it. Without that, the TempDir could not remove
    // the folder afterwards.
    ~ReadOnlyFolder() {
        int flags = 0;
        if (m_real && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool real() const { return m_real; }

private:
    int m_fd;
    bool m_real = false;
};

// Lowers the limit of open files so that the next open fails with EMFILE.
class NoMoreFiles {
public:
    // open returns the lowest free descriptor. Setting the soft limit to that number therefore
    // makes the next open fail. For example, with descriptors 0 to 4 in use, open returns 5 and
    // the limit becomes 5, so any further descriptor would be 5 or more and is refused with
    // EMFILE.
    NoMoreFiles() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowest = ::open("/dev/null", O_RDONLY);
        ::close(lowest);
        rlimit low = m_saved;
        low.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    // The saved limit is restored so that later tests and cleanup can open files again.
    ~NoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// A temporary folder on another file system, when the machine has one (the
// cross-device cases are skipped otherwise).
class OtherDeviceDir {
public:
    // When testing_support::otherFileSystem returns an empty name, m_dir stays null and
    // available() is false.
    OtherDeviceDir() {
        const std::string base = testing_support::otherFileSystem();
        if (!base.empty()) {
            m_dir = std::make_unique<testing_support::TempDir>(base);
        }
    }
    bool available() const { return m_dir != nullptr; }
    // Only valid when available() is true, because it dereferences m_dir.
    std::string file(const std::string& name) const { return m_dir->file(name); }

private:
    std::unique_ptr<testing_support::TempDir> m_dir;
};

// Makes a reproducible block of size pseudo-random bytes. The same seed always gives the same
// content. Each byte is the low 8 bits of one 32-bit Mersenne Twister output.
std::string pattern(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

}  // namespace

// Each errno value is checked for three things: its file error number, that the original errno is
// kept, and that the path appears in the message. Several errno values share one number, such as
// EACCES, EPERM, EROFS, ETXTBSY and EBUSY all giving 70.
TEST(FsErrorMap, ErrnoValuesMapToTheFileErrorNumbers) {
    const struct {
        int errnoValue;
        int number;
    } cases[] = {
        {ENOENT, 53},       {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},     {EROFS, 70},
        {ETXTBSY, 70},      {EBUSY, 70},   {ENOSPC, 61}, {EDQUOT, 61},    {EIO, 57},
        {EEXIST, 58},       {EINVAL, 64},  {EMFILE, 67}, {ENFILE, 67},    {ENXIO, 68},
        {ENODEV, 68},       {EISDIR, 75},  {EXDEV, 75},  {ENOMEDIUM, 71}, {ELOOP, 75},
        {ENAMETOOLONG, 64},
    };
    for (const auto& c : cases) {
        const files::FsError e = files::errorFromErrno(c.errnoValue, "/data/events.mdb");
        EXPECT_EQ(e.number(), c.number) << std::strerror(c.errnoValue);
        EXPECT_EQ(e.sysErrno(), c.errnoValue);
        EXPECT_NE(e.text().find("/data/events.mdb"), std::string::npos) << e.text();
    }
    // An empty path gives 64 even for ENOENT, which otherwise gives 53. The empty name itself
    // decides the number.
    EXPECT_EQ(files::errorFromErrno(ENOENT, "").number(), 64);
}

TEST_F(FsTest, CopyFailuresCarryTheirNumbers) {
    const std::string src = dir.file("events.mdb");
    writeFile(src, "data");
    std::filesystem::create_directory(dir.file("sub"));
    // 300 characters exceed the 255-byte limit on one name component that Linux file systems
    // enforce.
    const std::string longName = dir.file(std::string(300, 'x'));

    const struct {
        const char* what;
        std::function<void()> op;
        int number;
    } cases[] = {
        {"missing source", [&] { files::copyFile(dir.file("none.mdb"), dir.file("t.mdb")); }, 53},
        {"source under a file", [&] { files::copyFile(src + "/x.mdb", dir.file("t.mdb")); }, 76},
        {"target in a missing folder", [&] { files::copyFile(src, dir.file("nowhere/t.mdb")); },
         76},
        {"folder as target", [&] { files::copyFile(src, dir.file("sub")); }, 75},
        {"folder as source", [&] { files::copyFile(dir.file("sub"), dir.file("t.mdb")); }, 75},
        {"empty target", [&] { files::copyFile(src, ""); }, 64},
        {"empty source", [&] { files::copyFile("", dir.file("t.mdb")); }, 64},
        {"name too long", [&] { files::copyFile(src, longName); }, 64},
        {"NUL inside the name", [&] { files::copyFile(src, dir.file(std::string("a\0b", 3))); },
         64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorNumberOf(c.op), c.number) << c.what;
    }
    // None of the failed copies may leave a target or any other new entry behind.
    EXPECT_EQ(testing_support::entries(dir.path()), (std::set<std::string>{"events.mdb", "sub"}));
}

TEST_F(FsTest, InjectedWriteFaultsFailTheCopyAndLeaveTheTargetAsItWas) {
    const std::string src = dir.file("src.mdb");
    const std::string dst = dir.file("dst.mdb");
    // The source is large so the copy needs many writes, and the injected fault strikes partway
    // through the data.
    writeFile(src, pattern(300000, 1));
    writeFile(dst, "old target");

    const struct {
        int errnoValue;
        int number;
    } cases[] = {{ENOSPC, 61}, {EDQUOT, 61}, {EIO, 57}, {EACCES, 70}};
    // The fault is injected again on each pass because the previous failing copy used it up.
    for (const auto& c : cases) {
        files::injectWriteFault(c.errnoValue);
        try {
            files::copyFile(src, dst);
            ADD_FAILURE() << "copy succeeded despite " << std::strerror(c.errnoValue);
        } catch (const files::FsError& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_NE(e.text().find(dst), std::string::npos) << e.text();
        }
        // Both the old target content and the folder listing are checked, so neither a
        // half-written target nor a leftover side file passes.
        EXPECT_EQ(readFile(dst), "old target");
        EXPECT_EQ(testing_support::entries(dir.path()),
                  (std::set<std::string>{"src.mdb", "dst.mdb"}));
    }
    // The fault is spent: the next copy goes through.
    files::copyFile(src, dst);
    EXPECT_EQ(readFile(dst), readFile(src));
}

TEST_F(FsTest, CopyIntoReadOnlyFolderIsRefusedWith70) {
    const std::string src = dir.file("src.mdb");
    writeFile(src, "data");
    std::filesystem::create_directory(dir.file("ro"));
    writeFile(dir.file("ro/dst.mdb"), "kept");
    // Set after the target is written, since an immutable folder accepts no new entries.
    ReadOnlyFolder ro(dir.file("ro"));
    if (!ro.real()) {
        std::cout << "no immutable attribute here: refusal injected\n";
    }
    EXPECT_EQ(errorNumberOf([&] { files::copyFile(src, dir.file("ro/dst.mdb")); }), 70);
    EXPECT_EQ(readFile(dir.file("ro/dst.mdb")), "kept");
    // Delete and rename are checked only with the real attribute, because the injected fault
    // covers writes alone.
    if (ro.real()) {
        EXPECT_EQ(errorNumberOf([&] { files::deleteFile(dir.file("ro/dst.mdb")); }), 70);
        EXPECT_EQ(errorNumberOf([&] { files::renameFile(src, dir.file("ro/new.mdb")); }), 70);
        EXPECT_TRUE(files::exists(src));
    }
}

TEST_F(FsTest, TooManyOpenFilesIs67) {
    const std::string src = dir.file("src.mdb");
    writeFile(src, "data");
    int number = 0;
    {
        // The limit is dropped at the end of this block, before the assertions, so exists and the
        // fixture's cleanup can open files again.
        NoMoreFiles limit;
        number = errorNumberOf([&] { files::copyFile(src, dir.file("dst.mdb")); });
    }
    // The failed copy must not have created the target.
    EXPECT_EQ(number, 67);
    EXPECT_FALSE(files::exists(dir.file("dst.mdb")));
}

TEST_F(FsTest, CopyReplacesAnExistingTargetAndKeepsTheSource) {
    const std::string src = dir.file("src.mdb");
    const std::string dst = dir.file("dst.mdb");
    writeFile(src, "new content");
    // The target starts longer than the new content, so a copy that did not truncate would leave
    // old bytes at the end.
    writeFile(dst, "an older and longer content");
    ::chmod(src.c_str(), 0640);

    files::copyFile(src, dst);

    EXPECT_EQ(readFile(dst), "new content");
    EXPECT_EQ(readFile(src), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    // The copy takes the source's permission bits, 0640, instead of keeping the replaced target's
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(testing_support::entries(dir.path()), (std::set<std::string>{"src.mdb", "dst.mdb"}));
}

TEST_F(FsTest, CopiesAreByteIdenticalWhateverTheSize) {
    OtherDeviceDir other;
    // The sizes are empty, one byte and 20 MiB (20 << 20 = 20971520 bytes). Each size seeds its
    // own content, and copy.mdb is overwritten on each pass.
    for (size_t size : {size_t{0}, size_t{1}, size_t{20} << 20}) {
        const std::string src = dir.file("src.mdb");
        const std::string content = pattern(size, static_cast<unsigned>(size));
        writeFile(src, content);
        files::copyFile(src, dir.file("copy.mdb"));
        EXPECT_EQ(readFile(dir.file("copy.mdb")), content) << size << " bytes";
        // A copy to another file system takes another path through the kernel.
        if (other.available()) {
            files::copyFile(src, other.file("copy.mdb"));
            EXPECT_EQ(readFile(other.file("copy.mdb")), content) << size << " bytes, other device";
        }
    }
}

TEST_F(FsTest, SourceLockedByAnotherProcessIsRefusedWith70) {
    const std::string src = dir.file("src.mdb");
    const std::string dst = dir.file("dst.mdb");
    writeFile(src, pattern(5000, 2));
    writeFile(dst, "kept");
    // A writer's lock and a reader's lock alike: the file may be changing or
    // about to change.
    for (short type : {short{F_WRLCK}, short{F_RDLCK}}) {
        // F_WRLCK and F_RDLCK are fcntl record-lock types, held on src from outside this process.
        testing_support::FileLockHolder holder(src, type);
        ASSERT_TRUE(holder.holding());
        // A reader's lock is refused too, not only a writer's lock, and the target keeps its
        // content.
        EXPECT_EQ(errorNumberOf([&] { files::copyFile(src, dst); }), 70);
        EXPECT_EQ(readFile(dst), "kept");
        holder.release();
        files::copyFile(src, dst);  // free again once the other process lets go
        EXPECT_EQ(readFile(dst), readFile(src));
        // The target is reset so the next lock type's refusal can be checked against "kept" again.
        writeFile(dst, "kept");
    }
}

TEST_F(FsTest, RenameMovesButNeverReplaces) {
    const std::string a = dir.file("a.mdb");
    const std::string b = dir.file("b.mdb");
    writeFile(a, "A");
    files::renameFile(a, b);
    EXPECT_FALSE(files::exists(a));
    EXPECT_EQ(readFile(b), "A");

    writeFile(a, "other");
    // Unlike plain POSIX rename, an existing target is never replaced. The result is 58, and both
    // files keep their content.
    EXPECT_EQ(errorNumberOf([&] { files::renameFile(a, b); }), 58);
    EXPECT_EQ(readFile(a), "other");
    EXPECT_EQ(readFile(b), "A");

    EXPECT_EQ(errorNumberOf([&] { files::renameFile(dir.file("none"), dir.file("c")); }), 53);
    EXPECT_EQ(errorNumberOf([&] { files::renameFile(a, dir.file("nowhere/c")); }), 76);
    EXPECT_EQ(errorNumberOf([&] { files::renameFile(a, ""); }), 64);
}

TEST_F(FsTest, ReplaceSwapsInTheNewFile) {
    const std::string a = dir.file("MDBNEW.MDB");
    const std::string b = dir.file("events.mdb");
    writeFile(a, "compacted");
    writeFile(b, "original");
    files::replaceFile(a, b);
    EXPECT_FALSE(files::exists(a));
    EXPECT_EQ(readFile(b), "compacted");
    // The first call moved a away, so a second call finds no source and gives 53. The target stays
    // as it was.
    EXPECT_EQ(errorNumberOf([&] { files::replaceFile(a, b); }), 53);
    EXPECT_EQ(readFile(b), "compacted");
}

TEST_F(FsTest, LinkOrCopyMakesASecondNameWithoutReplacing) {
    const std::string a = dir.file("a.mdb");
    const std::string b = dir.file("b.mdb");
    writeFile(a, "A");
    files::linkOrCopy(a, b);
    EXPECT_EQ(readFile(b), "A");
    EXPECT_TRUE(files::exists(a));
    // Like renameFile, linkOrCopy refuses an existing second name with 58.
    EXPECT_EQ(errorNumberOf([&] { files::linkOrCopy(a, b); }), 58);
    EXPECT_EQ(errorNumberOf([&] { files::linkOrCopy(dir.file("none"), dir.file("c")); }), 53);
}

TEST_F(FsTest, AcrossFileSystemsRenameFailsAndReplaceOrLinkCopy) {
    OtherDeviceDir other;
    if (!other.available()) {
        GTEST_SKIP() << "no second file system";
    }
    const std::string here = dir.file("a.mdb");
    writeFile(here, "A");

    // A rename across devices fails with 75 and keeps EXDEV in sysErrno. The source stays where it
    // was.
    try {
        files::renameFile(here, other.file("a.mdb"));
        ADD_FAILURE() << "rename across file systems succeeded";
    } catch (const files::FsError& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_EQ(e.sysErrno(), EXDEV);
    }
    EXPECT_TRUE(files::exists(here));

    // linkOrCopy and replaceFile both still succeed across devices, where a hard link or rename
    // cannot work. replaceFile also removes the source afterwards.
    files::linkOrCopy(here, other.file("b.mdb"));
    EXPECT_EQ(readFile(other.file("b.mdb")), "A");
    EXPECT_EQ(errorNumberOf([&] { files::linkOrCopy(here, other.file("b.mdb")); }), 58);

    writeFile(other.file("target.mdb"), "old");
    files::replaceFile(here, other.file("target.mdb"));
    EXPECT_FALSE(files::exists(here));
    EXPECT_EQ(readFile(other.file("target.mdb")), "A");
}

TEST_F(FsTest, DeleteExistsAndFolders) {
    const std::string f = dir.file("x.mdb");
    writeFile(f, "x");
    EXPECT_TRUE(files::exists(f));
    EXPECT_FALSE(files::isDirectory(f));
    EXPECT_TRUE(files::isDirectory(dir.path()));
    files::deleteFile(f);
    EXPECT_FALSE(files::exists(f));
    // An empty path is reported as not existing rather than raising an error.
    EXPECT_FALSE(files::exists(""));
    EXPECT_EQ(errorNumberOf([&] { files::deleteFile(f); }), 53);
    // Deleting a folder gives 75, the same number as for a folder used in a copy.
    EXPECT_EQ(errorNumberOf([&] { files::deleteFile(dir.path()); }), 75);
    // syncParentDir gives 76 when the parent folder itself is missing.
    EXPECT_EQ(errorNumberOf([&] { files::syncParentDir(dir.file("nowhere/x")); }), 76);
}

TEST_F(FsTest, BareNamesResolveAgainstTheCurrentDirectory) {
    testing_support::CurrentDirGuard cwd(dir.path());
    // canonical resolves both paths, so two spellings of the same folder compare equal.
    EXPECT_EQ(std::filesystem::canonical(files::currentDir()),
              std::filesystem::canonical(dir.path()));
    writeFile("00temp.mdb", "t");
    files::copyFile("00temp.mdb", "copy.mdb");
    files::renameFile("copy.mdb", "MDBNEW.MDB");
    EXPECT_EQ(readFile(dir.file("MDBNEW.MDB")), "t");
}

TEST_F(FsTest, AFailingFlushFailsTheCopyAndLeavesTheTargetAsItWas) {
    // A copy is reported done only once it is on the disk.
    writeFile(dir.file("a"), "new content");
    writeFile(dir.file("b"), "old content");
    // The sync fault is EIO, so the copy fails with files::err::DeviceIo. The target keeps its old
    // content and no new entry is left.
    files::injectSyncFault(EIO);
    EXPECT_EQ(errorNumberOf([&] { files::copyFile(dir.file("a"), dir.file("b")); }),
              files::err::DeviceIo);
    EXPECT_EQ(readFile(dir.file("b")), "old content");
    EXPECT_EQ(testing_support::entries(dir.path()), (std::set<std::string>{"a", "b"}));
    // The fault is used once.
    files::copyFile(dir.file("a"), dir.file("b"));
    EXPECT_EQ(readFile(dir.file("b")), "new content");
}

TEST_F(FsTest, SameFileComparesIdentityWhetherOrNotTheFilesExist) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("sub"));
    writeFile(dir.file("db.mdb"), "x");
    writeFile(dir.file("other.mdb"), "x");
    fs::create_hard_link(dir.file("db.mdb"), dir.file("sub/hard.mdb"));
    fs::create_symlink(dir.file("db.mdb"), dir.file("sub/soft.mdb"));
    // The link is relative to sub, so it points at dir/new.mdb. That file does not exist yet,
    // which makes the link dangling.
    fs::create_symlink("../new.mdb", dir.file("sub/dangling.mdb"));
    struct Case {
        std::string a;
        std::string b;
        bool same;
        bool sameEntry;
    };
    // sameFile is true for any two names of one file, including a hard link. sameEntry is true
    // only when both paths resolve to the same directory entry. For paths that do not exist, the
    // entry each would be created as is compared.
    const Case cases[] = {
        {dir.file("db.mdb"), dir.file("sub/../db.mdb"), true, true},
        {dir.file("db.mdb"), dir.file("sub/hard.mdb"), true, false},  // a second name
        {dir.file("db.mdb"), dir.file("sub/soft.mdb"), true, true},
        {dir.file("db.mdb"), dir.file("other.mdb"), false, false},
        // Not there yet: the entry each would be created as.
        {dir.file("new.mdb"), dir.file("sub/../new.mdb"), true, true},
        {dir.file("new.mdb"), dir.file("sub/dangling.mdb"), true, true},
        {dir.file("new.mdb"), dir.file("sub/new.mdb"), false, false},
        {dir.file("new.mdb"), dir.file("db.mdb"), false, false},
        {dir.file("nofolder/a.mdb"), dir.file("nofolder/../nofolder/a.mdb"), true, true},
        {dir.file("nofolder/a.mdb"), dir.file("nofolder/b.mdb"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(files::sameFile(c.a, c.b), c.same);
        EXPECT_EQ(files::sameFile(c.b, c.a), c.same);
        // Only sameFile is checked both ways round.
        EXPECT_EQ(files::sameEntry(c.a, c.b), c.sameEntry);
    }
    testing_support::CurrentDirGuard cwd(dir.path());
    // Relative names resolve against the current directory, which the guard has set to dir.
    EXPECT_TRUE(files::sameFile("db.mdb", dir.file("db.mdb")));
    EXPECT_TRUE(files::sameFile("./new.mdb", "new.mdb"));
}

TEST_F(FsTest, ALockFileIsHeldByOneProcessAtATime) {
    const std::string path = dir.file("work.lock");
    // tryLock returns an empty handle instead of waiting when another process holds the lock.
    auto lock = files::LockFile::tryLock(path);
    ASSERT_TRUE(lock);
    lock->write("MDBNEW.MDB 1 2\n");
    // Another process is refused at once, never made to wait.
    EXPECT_EQ(
        testing_support::runInChild([&] { return files::LockFile::tryLock(path) ? 1 : 0; }, 30), 0);
    // The child's failed attempt leaves the holder's text untouched.
    EXPECT_EQ(lock->read(), "MDBNEW.MDB 1 2\n");
    lock->write("end\n");  // a shorter text replaces a longer one whole
    EXPECT_EQ(lock->read(), "end\n");

    // Deleted while held, then let go: the next holder makes a fresh file.
    lock->remove();
    // Dropping the handle releases the lock. The file was already removed, so nothing is left on
    // disk.
    lock.reset();
    EXPECT_FALSE(files::exists(path));
    auto next = files::LockFile::tryLock(path);
    ASSERT_TRUE(next);
    // The new holder starts with an empty file, not the previous holder's text.
    EXPECT_EQ(next->read(), "");
    EXPECT_TRUE(files::exists(path));
}
