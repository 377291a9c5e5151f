/*
 * Keeps one progress sink per thread and passes the working layers' calls to it; with none set,
 * each call does nothing. Tracker is the sink a viewer on another thread reads: its state sits
 * under a mutex, and the cancel flag is also kept in an atomic so that cancelled() can be polled
 * without locking. Scopes nest, each putting back the sink it replaced.
 */
#include "platform/progress/progress.h"

#include <algorithm>

namespace progress {

namespace {

thread_local Sink* tCurrent = nullptr;

}  // namespace

Scope::Scope(Sink* sink) : m_previous(tCurrent) {
    tCurrent = sink;
}

Scope::~Scope() {
    tCurrent = m_previous;
}

Sink* current() {
    return tCurrent;
}

void step(const std::string& words) {
    if (tCurrent) {
        tCurrent->step(words);
    }
}

void total(long long units) {
    if (tCurrent) {
        tCurrent->total(units);
    }
}

void done(long long units) {
    if (tCurrent) {
        tCurrent->done(units);
    }
}

void checkpoint() {
    if (tCurrent && tCurrent->cancelled()) {
        throw Cancelled();
    }
}

void finishing() {
    if (tCurrent) {
        // Checking first means a pending cancel throws before the sink is ever marked finishing.
        checkpoint();
        tCurrent->finishing();
    }
}

bool cancelRequested() {
    return tCurrent && tCurrent->cancelled();
}

void Tracker::step(const std::string& words) {
    std::lock_guard lock(m_mutex);
    m_state.words = words;
    // A new step's amount is unknown again: total 0 makes percent() return -1 until total() is
    // called.
    m_state.total = 0;
    m_state.done = 0;
    ++m_state.steps;
}

void Tracker::total(long long units) {
    std::lock_guard lock(m_mutex);
    m_state.total = std::max(0LL, units);
    // A lower total clamps what is done: done 80, then total 50, leaves done 50.
    m_state.done = std::min(m_state.done, m_state.total);
}

void Tracker::done(long long units) {
    std::lock_guard lock(m_mutex);
    // Estimates may wobble (a file that grows and shrinks, say): the bar
    // never goes back within a step, nor past its end.
    long long value = std::max(m_state.done, units);
    if (m_state.total > 0) {
        value = std::min(value, m_state.total);
    }
    m_state.done = value;
}

void Tracker::finishing() {
    std::lock_guard lock(m_mutex);
    if (m_state.cancelRequested) {
        // Asked just before: nothing has been put in place yet.
        throw Cancelled();
    }
    m_state.finishing = true;
}

bool Tracker::requestCancel() {
    std::lock_guard lock(m_mutex);
    // Refused while finishing, so m_cancel stays false and the work is never stopped half way.
    if (m_state.finishing) {
        return false;
    }
    m_state.cancelRequested = true;
    m_cancel.store(true, std::memory_order_relaxed);
    return true;
}

Tracker::Snapshot Tracker::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

int Tracker::Snapshot::percent() const {
    if (total <= 0) {
        return -1;
    }
    // Integer division truncates: 1 done of 3 gives 33, and 2 of 3 gives 66.
    return static_cast<int>(std::min(100LL, done * 100 / total));
}

}  // namespace progress
