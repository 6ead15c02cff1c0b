#pragma once

// A graphics context that draws nothing and allocates nothing: it only counts what a paint asks
// for. Painting through it shows what the paint code itself builds, apart from what a renderer
// does with the shapes it is given.

#include <juce_graphics/juce_graphics.h>

class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    explicit RecordingContext(juce::Rectangle<int> area, float scale = 1.0f) : clip(area), scale(scale) {}

    int fills = 0, glyphs = 0, images = 0;
    int drawn() const { return fills + glyphs + images; }

    bool isVectorDevice() const override { return false; }
    void setOrigin(juce::Point<int> o) override { clip = clip - o; }
    void addTransform(const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return scale; }
    bool clipToRectangle(const juce::Rectangle<int>& r) override
    {
        clip = clip.getIntersection(r);
        return !clip.isEmpty();
    }
    bool clipToRectangleList(const juce::RectangleList<int>& list) override
    {
        return clipToRectangle(list.getBounds());
    }
    void excludeClipRectangle(const juce::Rectangle<int>&) override {}
    void clipToPath(const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha(const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return clip.intersects(r); }
    juce::Rectangle<int> getClipBounds() const override { return clip; }
    bool isClipEmpty() const override { return clip.isEmpty(); }
    // The clip is kept as one rectangle on a fixed stack: saving and restoring allocate nothing.
    void saveState() override
    {
        if (depth < int(saved.size()))
            saved[size_t(depth)] = clip;
        ++depth;
    }
    void restoreState() override
    {
        if (depth > 0 && --depth < int(saved.size()))
            clip = saved[size_t(depth)];
    }
    void beginTransparencyLayer(float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }
    void setFill(const juce::FillType&) override {}
    void setOpacity(float) override {}
    void setInterpolationQuality(juce::Graphics::ResamplingQuality) override {}
    void fillRect(const juce::Rectangle<int>&, bool) override { ++fills; }
    void fillRect(const juce::Rectangle<float>&) override { ++fills; }
    void fillRectList(const juce::RectangleList<float>&) override { ++fills; }
    void fillPath(const juce::Path&, const juce::AffineTransform&) override { ++fills; }
    void drawImage(const juce::Image&, const juce::AffineTransform&) override { ++images; }
    void drawLine(const juce::Line<float>&) override { ++fills; }
    void setFont(const juce::Font& f) override { font = f; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph(int, const juce::AffineTransform&) override { ++glyphs; }

private:
    juce::Rectangle<int> clip;
    float scale;
    std::array<juce::Rectangle<int>, 64> saved;
    int depth = 0;
    juce::Font font;
};
