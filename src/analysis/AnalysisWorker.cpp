/*
 * Measures how much of a song its beats cover, and ties one song's analysis to the worker task
 * running it, whose stop test, flag and lock the host passes on.
 */
#include "analysis/AnalysisWorker.h"

int BeatCoverage(const std::vector<int>& beats, double bpm, int songFrames) {
    const int beat = static_cast<int>(60000.0 / bpm);
    const int song = static_cast<int>(songFrames * kMillisecondsPerAnalysisFrame);
    // A tempo above 60000 truncates to a beat of zero, which the divisions below cannot take.
    if (beats.empty() || beat <= 0) return 0;
    const int expected = song / beat;
    // Nothing to cover: the song is shorter than one beat.
    if (expected == 0) return 0;
    // With a beat of 500 ms, a song of 10100 ms and beats from 1000 to 8000, 4 + 2 of 20 beats are
    // missing; one gap of 1500 adds 3, giving 55 percent.
    int missing = (song - beats.back()) / beat + beats.front() / beat;
    for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
        const int gap = beats[k + 1] - beats[k];
        if (gap > 2 * beat) missing += gap / beat;
    }
    return (expected - missing) * 100 / expected;
}

TaskAnalysisHost::TaskAnalysisHost(ThreadTask& task, int& status,
                                   std::function<bool()> tempolinkAllowed,
                                   std::function<void()> post, AnalysisCache* cache)
    : task(task),
      status(status),
      tempolinkAllowed(std::move(tempolinkAllowed)),
      post(std::move(post)),
      cache(cache) {}

bool TaskAnalysisHost::ShouldStop() {
    return task.ShouldStop() != 0;
}

const std::atomic<int>* TaskAnalysisHost::KeepRunning() {
    return &task.owner->keepRunning;
}

bool TaskAnalysisHost::TempolinkAllowed() {
    return tempolinkAllowed();
}

void TaskAnalysisHost::SetStatus(int newStatus, int lockLine, bool postIt) {
    if (lockLine != 0) task.owner->Lock("TitlesList", lockLine);
    status = newStatus;
    // Posted after the write, so that the new status is in place, and before the lock is released.
    if (postIt) post();
    if (lockLine != 0) task.owner->Unlock();
}

void TaskAnalysisHost::WriteUnderLock(int lockLine, const std::function<void()>& write) {
    ScopedLock hold(*task.owner, "TitlesList", lockLine);
    write();
}

void TaskAnalysisHost::PostStatus() {
    post();
}
