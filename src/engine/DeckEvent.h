#pragma once

// A scheduled change of a song deck, written by the mix planner and carried out
// by the render at the output buffer that holds its position.

#include <cstdint>

class PartnerFileReader;

enum DeckEventKind : std::int32_t {
    EventPrepareNext = 0,   // tell the main window to get the next song ready
    EventStartPartner = 1,  // start the partner deck at frame value
    EventSetVolume = 2,     // volume = value (percent)
    EventSetPitch = 3,      // pitch = value (thousandths)
    EventFinished = 4,      // tell the main window the deck is done
};

struct DeckEvent {
    std::int32_t position = 0;  // delivered frame of the deck's song
    std::int32_t kind = EventPrepareNext;
    std::int32_t value = 0;
    PartnerFileReader* partner = nullptr;  // EventStartPartner only; not owned

    bool operator==(const DeckEvent&) const = default;
};
