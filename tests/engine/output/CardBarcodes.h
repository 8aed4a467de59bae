#pragma once
// Virtual cards that each put one progressive mode on air, and a tap that reads the barcode of
// every frame a card shows, by reference period.

#include "platform/decklink/virtual/VirtualCardControl.h"
#include "platform/testpattern/FrameBarcode.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace testsupport {

// `channels` output cards "Out 1".."Out N", each with the one mode "Test" of width x height at
// frameDuration / timeScale seconds a frame.
inline std::string outputCardsJson(int channels, int64_t frameDuration, int64_t timeScale, int width, int height)
{
    std::string json = R"({"cards": [)";
    for (int c = 0; c < channels; ++c) {
        json += c ? ", " : "";
        json += R"({"name": "Out )" + std::to_string(c + 1) + R"(", "input": false, "modes": [{"name": "Test", "width": )" +
                std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(, "frameDuration": )" +
                std::to_string(frameDuration) + R"(, "timeScale": )" + std::to_string(timeScale) + "}]}";
    }
    return json + "]}";
}

// The barcode each shown frame carries (-1: none to read), by reference period.
struct BarcodeTap : platform::decklink::OutputTap {
    int width = 0, height = 0;
    mutable std::mutex mutex;
    std::map<int64_t, int64_t> barcodes;

    void frameShown(const platform::decklink::ShownFrame& shown) override
    {
        int64_t code = -1;
        void* bytes = nullptr;
        if (shown.frame && shown.frame->GetBytes(&bytes) == platform::decklink::kOk && bytes) {
            if (auto read = platform::FrameBarcode::read(static_cast<const uint8_t*>(bytes), width, height, width * 2,
                                                         platform::BarcodePixels::Uyvy422))
                code = int64_t(*read);
        }
        std::lock_guard lock(mutex);
        barcodes[shown.referencePeriod] = code;
    }
    void audioConsumed(const platform::decklink::ConsumedAudio&) override {}
};

} // namespace testsupport
