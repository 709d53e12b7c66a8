#pragma once

#include <atomic>

#include "analysis/AnalysisWorker.h"
#include "playlist/SongEntry.h"

// The worker's host for analysing one song entry in a test: never stopped,
// always allowed, and nobody to tell of a status change.
class SongEntryHost : public AnalysisHost {
  public:
    explicit SongEntryHost(SongEntry& entry) : entry(entry) {}
    bool ShouldStop() override { return false; }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return true; }
    void SetStatus(int status, int, bool) override { entry.tempolinkStatus = status; }
    void PostStatus() override {}

  private:
    SongEntry& entry;
    std::atomic<int> keepRunning{1};
};
