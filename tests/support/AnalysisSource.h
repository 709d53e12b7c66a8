#pragma once

// The analysis' view of a song held in memory: mono 16-bit frames at the
// analysis rate behind the window cache the analysis reads through, built as
// the analysis worker builds it (one-second chunks, nothing kept).

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "sources/SmartCachingFile.h"
#include "support/AudioFixtures.h"

std::unique_ptr<SmartCachingFile> MakeAnalysisSource(const std::vector<std::int16_t>& samples,
                                                     int rate = kAnalysisRate);
// The PCM must be mono.
std::unique_ptr<SmartCachingFile> MakeAnalysisSource(const fixtures::Pcm& pcm);
