#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// Another process that takes something (a lock, a database held
// exclusively, the program's work files) and keeps it until this object
// goes: what the code under test meets when another program, or another
// instance of this one, is at work. The child ends when this process closes
// its end of a pipe, and after a minute whatever happens, so no test can
// hang on it.
class HoldingChild {
public:
    // Called in the child once it holds what it took (true) or failed to
    // (false); returns when the parent lets go.
    using Holding = std::function<void(bool held)>;
    // Runs in the child: takes what it holds, calls `holding`, then lets it
    // go on return. Returning or throwing without calling it means failure.
    using Body = std::function<void(const Holding& holding)>;

    explicit HoldingChild(const Body& body);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // Whether the child said it holds what it took.
    bool holding() const { return m_holding; }
    // Lets the child go and waits for it to end.
    void release();

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

// A child holding the SQLite database at `path` exclusively (locking mode
// EXCLUSIVE, as another program holding it open would). Throws
// std::runtime_error when the child could not take the file, so a test never
// goes on believing the file is held.
class ExclusiveSqliteHolder : public HoldingChild {
public:
    explicit ExclusiveSqliteHolder(const std::string& path);
};

// A child holding an fcntl lock of `type` (F_RDLCK or F_WRLCK) on the byte
// where SQLite puts its locks; holding() says whether it got it.
class FileLockHolder : public HoldingChild {
public:
    FileLockHolder(const std::string& path, short type);
};

// A child holding an object of type T, made from `args`, for as long as
// this object lives: the program's own lock on the work files of a folder,
// for instance.
template <typename T>
class ChildHolding : public HoldingChild {
public:
    template <typename... Args>
    explicit ChildHolding(Args... args)
        : HoldingChild([=](const Holding& holding) {
              T held(args...);
              holding(true);
          }) {}
};

// `body` run in a child process, whose result is its exit code. The child
// is killed after `seconds` whatever happens, and when this object goes
// before it ended, so a test never hangs on it. A body that throws exits
// with 98.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body, int seconds = 60);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Kills the child now, as a crash or a power cut would stop it.
    void kill();
    // Waits for the child to end: its exit code, or 128 + the signal that
    // ended it.
    int wait();

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// Runs `body` in a child process and waits for it: ChildProcess(body).wait().
int runInChild(const std::function<int()>& body, int seconds = 60);

// What a second process sees when it tries to read the database file.
enum class Probe { Readable, Locked, Failed };
Probe probeFromOtherProcess(const std::string& path);

}  // namespace testing_support
