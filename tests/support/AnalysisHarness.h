#pragma once

// The whole analysis of one song without the player around it: the fields of a
// song entry that the analysis reads and writes, and a host that never stops it
// and keeps the status it is given.

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "analysis/AnalysisWorker.h"

// The results start at values the analysis never writes (-999, -1), so a field
// it left alone shows.
struct AnalysisEntry {
    std::string filename;
    int tempolinkStatus = kStatusNone;
    std::vector<int> beats;
    int coverage = -999;
    int stopAt = 0;
    int useTempolink = 1;
    int useFadeDetect = 1;
    int fadeInFound = -1, silenceInFound = -1, fadeOutFound = -1, silenceOutFound = -1;
    double bpm = 0.0;
    int songLength = 0;
    int analysisStage = -1;
    double confidence = -1.0;
    int beatsPerBar = -1;
    std::vector<int> downbeats;
    int phraseBars = -1;
    std::vector<int> phrases;
    int musicStart = -999;

    // In front of the first beat that is not smaller.
    void InsertBeat(int position) {
        beats.insert(std::lower_bound(beats.begin(), beats.end(), position), position);
    }
};

// The same with the loudness measured, as the player's songs have it by default.
struct LoudnessEntry : AnalysisEntry {
    int useLoudness = 1;
    double loudness = -999.0;
    double loudnessPeak = -1.0;
};

class AnalysisEntryHost : public AnalysisHost {
  public:
    explicit AnalysisEntryHost(AnalysisEntry& entry) : entry(entry) {}
    bool ShouldStop() override { return false; }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return true; }
    void SetStatus(int status, int, bool) override { entry.tempolinkStatus = status; }
    void PostStatus() override {}

    AnalysisEntry& entry;
    std::atomic<int> keepRunning{1};
};
