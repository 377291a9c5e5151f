#include "tests/support/holdingchild.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

HoldingChild::HoldingChild(const Body& body) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        ::alarm(60);
        ::close(ready[0]);
        ::close(release[1]);  // so that the parent closing its end ends the wait
        bool said = false;
        const Holding holding = [&](bool held) {
            const char status = held ? 'y' : 'n';
            said = true;
            (void)!::write(ready[1], &status, 1);
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
            }
        };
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
          sqlite3* db = nullptr;
          sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
          const int rc =
              sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT", nullptr,
                           nullptr, nullptr);
          holding(rc == SQLITE_OK);
          sqlite3_close(db);
      }) {}

}  // namespace testing_support
