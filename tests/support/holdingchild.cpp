/*
 * HoldingChild forks a child that runs a body to take some resource, then reports one byte on a
 * "ready" pipe ('y' when it holds it, 'n' when it does not) and blocks reading a "release" pipe
 * until the parent closes that pipe's write end. The constructor waits up to 30 seconds for that
 * byte, and release() (also run by the destructor) closes the write end and reaps the child.
 * ExclusiveSqliteHolder and FileLockHolder only supply bodies. ChildProcess runs a function in a
 * child under an alarm and turns its end into an exit code, which probeFromOtherProcess maps to a
 * Probe.
 */
#include "tests/support/holdingchild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/peek.h"

namespace testing_support {

HoldingChild::HoldingChild(const Body& body) {
    // ready carries the child's one-byte answer to the parent; release only carries its
    // end-of-file back to the child.
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The fork comes after both pipes exist, so parent and child each inherit all four ends and
    // then close the two they do not use.
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        ::alarm(60);
        ::close(ready[0]);
        ::close(release[1]);  // so that the parent closing its end ends the wait
        // Set once the body has called holding, so a body that returns or throws first still sends
        // 'n' below and the parent does not sit out its whole 30-second poll.
        bool said = false;
        const Holding holding = [&](bool held) {
            const char status = held ? 'y' : 'n';
            said = true;
            (void)!::write(ready[1], &status, 1);
            char byte;
            // read returns 0 only when every write end of release is closed, which is why the
            // child closed its own copy above; the parent closing m_release, or exiting, ends this
            // wait.
            while (::read(release[0], &byte, 1) > 0) {
            }
        };
        // Any exception is swallowed so the child always reaches _exit, which leaves the parent's
        // atexit handlers and stdio buffers alone.
        try {
            body(holding);
        } catch (...) {
        }
        if (!said) {
            (void)!::write(ready[1], "n", 1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    // If no byte arrives within 30000 ms, or poll fails, status stays 'n', so the object reports
    // not holding rather than hanging the test.
    pollfd fd{ready[0], POLLIN, 0};
    char status = 'n';
    if (::poll(&fd, 1, 30000) == 1) {
        (void)!::read(ready[0], &status, 1);
    }
    ::close(ready[0]);
    m_holding = status == 'y';
}

HoldingChild::~HoldingChild() {
    release();
}

// Closing m_release must come before waitpid: the child is blocked reading that pipe, and waiting
// first would block until its 60-second alarm. Resetting both fields to -1 makes a second call do
// nothing.
void HoldingChild::release() {
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
    }
    if (m_pid > 0) {
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

ExclusiveSqliteHolder::ExclusiveSqliteHolder(const std::string& path)
    : HoldingChild([path](const Holding& holding) {
          // db lives until holding returns, so in EXCLUSIVE locking mode the lock taken by the
          // write transaction stays held while the child waits for release.
          SqliteFile db(path);
          holding(db.tryExec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT") ==
                  SQLITE_OK);
      }) {
    // If this throws, the HoldingChild base is already built, so its destructor still releases and
    // reaps the child.
    if (!this->holding()) {
        throw std::runtime_error("another process could not hold " + path + " exclusively");
    }
}

FileLockHolder::FileLockHolder(const std::string& path, short type)
    : HoldingChild([path, type](const Holding& holding) {
          // A failed open gives fd -1 and the body reports false without trying the lock.
          const int fd = ::open(path.c_str(), O_RDWR);
          struct flock lk {};
          lk.l_type = type;
          lk.l_whence = SEEK_SET;
          lk.l_start = 1 << 30;  // where SQLite puts its lock bytes
          lk.l_len = 1;
          // F_SETLK does not wait: a conflicting lock held elsewhere makes it fail at once, and
          // the lock, owned by the child process, stays until the child exits after release.
          holding(fd >= 0 && ::fcntl(fd, F_SETLK, &lk) == 0);
      }) {}

ChildProcess::ChildProcess(const std::function<int()>& body, int seconds) {
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        ::alarm(static_cast<unsigned>(seconds));
        // Either body's return value or 98 from a throw replaces this before _exit.
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
}

ChildProcess::~ChildProcess() {
    // m_pid is positive only while the child has not been reaped, so a ChildProcess already waited
    // on is neither killed nor waited on again.
    if (m_pid > 0) {
        kill();
        wait();
    }
}

void ChildProcess::kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
    }
}

int ChildProcess::wait() {
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A normal exit gives its code; a signal gives 128 + its number, so SIGKILL (9) gives 137
        // and the SIGALRM (14) from the alarm gives 142. Later calls return this stored value.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_status;
}

int runInChild(const std::function<int()>& body, int seconds) {
    // wait() sets m_pid to -1, so the temporary's destructor kills nothing.
    return ChildProcess(body, seconds).wait();
}

Probe probeFromOtherProcess(const std::string& path) {
    // The child writes nothing back; its whole answer is the exit code 0, 1 or 2, and a child
    // ended by a signal or an alarm gives 128 or more, which maps to Failed.
    const int code = runInChild([&] {
        int rc = SQLITE_OK;
        try {
            rc = SqliteFile(path, SqliteFile::Mode::ReadOnly)
                     .tryExec("SELECT count(*) FROM sqlite_master");
        } catch (const std::runtime_error&) {
            // An open that throws is counted as SQLITE_CANTOPEN, which the mapping below sends to
            // exit code 2.
            rc = SQLITE_CANTOPEN;
        }
        return rc == SQLITE_OK ? 0 : rc == SQLITE_BUSY ? 1 : 2;
    });
    return code == 0 ? Probe::Readable : code == 1 ? Probe::Locked : Probe::Failed;
}

}  // namespace testing_support
