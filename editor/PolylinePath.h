#pragma once

#include <juce_graphics/juce_graphics.h>

// Builds a path through one point per pixel column, leaving out the points that lie within a
// fifth of a pixel of the straight segments between the points kept. The drawing is the same to
// the eye and to the rasteriser's anti-aliasing, while a smooth curve of a thousand columns turns
// into a few dozen segments, which is what makes filling and stroking it cheap.
class PolylinePath
{
public:
    static constexpr float tolerance = 0.2f;

    explicit PolylinePath(juce::Path& pathToBuild) : path(pathToBuild) {}

    void add(float x, float y)
    {
        if (!started)
        {
            path.startNewSubPath(x, y);
            anchor = { x, y };
            started = true;
            pending = false;
            return;
        }
        const float dx = x - anchor.x;
        if (dx > 0.0f)
        {
            const float slope = (y - anchor.y) / dx;
            const float low = (y - tolerance - anchor.y) / dx, high = (y + tolerance - anchor.y) / dx;
            if (!pending || (slope >= lowest && slope <= highest))
            {
                lowest = pending ? std::max(lowest, low) : low;
                highest = pending ? std::min(highest, high) : high;
                last = { x, y };
                pending = true;
                return;
            }
        }
        // The new point leaves the corridor: keep the previous one and start again from it.
        flushPending();
        add(x, y);
    }

    void finish() { flushPending(); }

private:
    void flushPending()
    {
        if (!pending)
            return;
        path.lineTo(last);
        anchor = last;
        pending = false;
    }

    juce::Path& path;
    juce::Point<float> anchor, last;
    float lowest = 0.0f, highest = 0.0f;
    bool started = false, pending = false;
};
