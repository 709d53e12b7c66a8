/*
 * Records what the audio player asks of its host, so that a test can check it afterwards. Signal
 * pieces, posts and warnings are added under one mutex, as calls may come from another thread; the
 * timer switch and the reset count are set without it.
 */
#include "support/FakePlayerHost.h"

#include "platform/modules/Modules.h"
#include "resources/Resources.h"
#include "shell/globals.h"

FakePlayerHost::FakePlayerHost() {
    // As start-up does before the main window makes decks: their buttons load
    // the program's icons.
    programInstance = platform::GetModuleHandle(nullptr);
    RegisterProgramResources(programInstance);
}

void FakePlayerHost::FeedSignal(int count, const std::int16_t* samples, int deviceFrame) {
    std::lock_guard lock(mutex);
    // Copies the samples, so the caller may reuse its buffer after the call.
    fed.emplace_back(deviceFrame, std::vector<std::int16_t>(samples, samples + count));
}

void FakePlayerHost::PostToMainWindow(platform::UINT message, PartnerFileReader* deck) {
    std::lock_guard lock(mutex);
    posts.push_back({message, deck, false});
}

void FakePlayerHost::PostToDeckWindow(PartnerFileReader* deck, platform::UINT message) {
    std::lock_guard lock(mutex);
    posts.push_back({message, deck, true});
}

void FakePlayerHost::StartDisplayTimer(bool on) {
    timerOn = on;
}

void FakePlayerHost::ResetSignal() {
    ++resets;
}

void FakePlayerHost::ShowWarning(const char* text) {
    std::lock_guard lock(mutex);
    warnings.emplace_back(text);
}

std::vector<FakePlayerHost::Post> FakePlayerHost::TakePosts() {
    std::lock_guard lock(mutex);
    // Empties the list under the same lock, so each post is handed out once; Warnings returns a
    // copy and keeps its list.
    return std::exchange(posts, {});
}

std::vector<std::string> FakePlayerHost::Warnings() {
    std::lock_guard lock(mutex);
    return warnings;
}
