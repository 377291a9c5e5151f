#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace files {

// Hands a file that is being written to the disk while it grows, from a
// thread of its own. Without it the kernel keeps the new pages in memory
// until the final sync, and a large copy then waits for the whole disk write
// after all the work is done; with it the two overlap and the final sync
// finds little left. Durability is unchanged: the writer still syncs at the
// end. Where the file system does not support it (or the file cannot be
// opened) it does nothing.
class EarlyWriteback {
public:
    // Follows the file at `path` (opened for reading only).
    explicit EarlyWriteback(const std::string& path);
    // Follows the file open as `fd` (duplicated: the caller keeps its own).
    explicit EarlyWriteback(int fd);
    ~EarlyWriteback();
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;

    // Times the file's pages were handed to the disk so far (for tests).
    int rounds() const;

private:
    void start();
    void run();

    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_rounds = 0;
    std::thread m_thread;
};

}  // namespace files
