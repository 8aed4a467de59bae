#pragma once
// A view's drawable in the calling thread's current context (one that shares an engine's): the
// engine's channel preview drawn into it and read back, as the preview strip would show it.

#include "engine/decoder/ssMediaDecoder3.h"

#include <cstdint>
#include <optional>
#include <vector>

class PreviewView
{
public:
    static constexpr int kW = 240, kH = 120;

    PreviewView();
    ~PreviewView();
    PreviewView(const PreviewView&) = delete;
    PreviewView& operator=(const PreviewView&) = delete;

    // The engine's preview drawn and read back; DrawPreview's result.
    int32_t draw(ssMediaDecoder3& engine);
    const uint8_t* at(int x, int y) const { return &pixels_[(size_t(y) * kW + size_t(x)) * 4]; }
    // The picture: the barcode band across the middle has white cells, which the grey 0.12
    // background never has.
    int brightInBand() const;
    // The barcode of the picture shown, of display aspect aspectWidth : aspectHeight, wherever
    // the preview placed it beside its meters (nothing when none reads).
    std::optional<uint32_t> barcode(int aspectWidth, int aspectHeight) const;

private:
    uint32_t texture_ = 0, framebuffer_ = 0;
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(size_t(kW) * kH * 4);
};
