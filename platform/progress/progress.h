#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

// How long work tells the one who waits for it how far it has come, and
// learns that it should stop. The layers that do the work (database engine,
// file copies) report to the sink of the running command, set for the thread
// that runs it by a Scope; with no sink set, every call here costs a
// thread-local read and does nothing. No Qt: the engine and the file layer
// use it.
namespace progress {

// Thrown at a safe point once the operator asked to stop. Whoever catches it
// has had everything undone that the work had begun.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("Operation cancelled") {}
};

// The receiver of one command's progress. Called on the working thread;
// cancelled() is polled there, often, so it must be cheap.
class Sink {
public:
    virtual ~Sink() = default;
    // A new step, in the operator's words; its amount is unknown until
    // total() and nothing of it is done.
    virtual void step(const std::string& words) = 0;
    virtual void total(long long units) = 0;
    virtual void done(long long units) = 0;
    // The work now puts a file in place: from here it is finished, never
    // stopped half way.
    virtual void finishing() = 0;
    virtual bool cancelled() const = 0;
};

// Makes `sink` the current sink of this thread while it lives (null: none).
class Scope {
public:
    explicit Scope(Sink* sink);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Sink* m_previous;
};

// The current sink of this thread, null when nobody follows the work.
Sink* current();

// The calls the working layers make; each does nothing without a sink.
void step(const std::string& words);
void total(long long units);
void done(long long units);
// A safe point: throws Cancelled when the operator asked to stop.
void checkpoint();
// Past this call nothing can be cancelled; a cancel asked before it still
// stops the work here (it throws Cancelled), before any file is put in place.
void finishing();
// Whether the operator asked to stop (for a layer that stops its own way,
// such as SQLite's progress handler, and then throws Cancelled itself).
bool cancelRequested();

// A sink that keeps the state for a viewer on another thread: the step's
// words, total and done (done never goes backwards within a step and stays
// within the total), and the cancel request. The viewer polls snapshot().
class Tracker : public Sink {
public:
    void step(const std::string& words) override;
    void total(long long units) override;
    void done(long long units) override;
    void finishing() override;
    bool cancelled() const override { return m_cancel.load(std::memory_order_relaxed); }

    // From the viewer: asks the work to stop at its next safe point. Ignored
    // once the work is finishing. Returns whether the request was taken.
    bool requestCancel();

    struct Snapshot {
        std::string words;
        long long total = 0;  // 0: unknown
        long long done = 0;
        int steps = 0;  // steps begun so far
        bool finishing = false;
        bool cancelRequested = false;
        // 0..100; -1 when the total is unknown.
        int percent() const;
    };
    Snapshot snapshot() const;

private:
    mutable std::mutex m_mutex;
    Snapshot m_state;
    std::atomic<bool> m_cancel{false};
};

}  // namespace progress
