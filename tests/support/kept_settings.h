// The process-wide settings for one test: set to what the test names while it runs, put back
// to what stood before when it ends. A member of the test's fixture, declared before anything
// that reads the settings.
#pragma once

#include "app/settings.h"

// What the window's tests start from: 100 x 100 pixel tiles, 2 x 2 blocks, size mode, tiles
// beside the source.
inline const SplitSettings kWindowTestSettings = {100, 100, 2, 2, kModeSize, kDestinationSource, "", 0, 90};

class KeptSettings {
public:
    explicit KeptSettings(const SplitSettings& forTheTest) : saved_(currentSettings) { currentSettings = forTheTest; }
    ~KeptSettings() { currentSettings = saved_; }
    KeptSettings(const KeptSettings&) = delete;
    KeptSettings& operator=(const KeptSettings&) = delete;

private:
    SplitSettings saved_;
};
