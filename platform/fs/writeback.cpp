#include "platform/fs/writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

namespace files {

namespace {
// Often enough that the disk never idles while the file grows, rare enough
// that the calls cost nothing next to the writing.
constexpr auto kInterval = std::chrono::milliseconds(25);
}  // namespace

EarlyWriteback::EarlyWriteback(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    start();
}

EarlyWriteback::EarlyWriteback(int fd) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    start();
}

void EarlyWriteback::start() {
    if (m_fd < 0) {
        return;
    }
    // Starting a thread can fail (no resources left): the copy then goes
    // on without the overlap rather than failing.
    try {
        m_thread = std::thread(&EarlyWriteback::run, this);
    } catch (const std::system_error&) {
    }
}

EarlyWriteback::~EarlyWriteback() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int EarlyWriteback::rounds() const {
    std::lock_guard lock(m_mutex);
    return m_rounds;
}

void EarlyWriteback::run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kInterval, [this] { return m_stop; })) {
        lock.unlock();
        // Starts the write of every dirty page not yet on its way, without
        // waiting for it. Pages written again later are simply dirty again.
        const bool handed = ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
        lock.lock();
        if (!handed) {
            return;  // not supported here (a pipe, some network file systems)
        }
        ++m_rounds;
    }
}

}  // namespace files
