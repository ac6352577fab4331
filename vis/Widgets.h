#pragma once

#include "vis/Cui.h"

#include <cstdint>

// The exported widgets. Each draws only into its region, inside its own rectangle, when asked; the
// owner hit-tests and calls the setters (a DIP-switch row hit-tests itself).

// A rectangle lit or unlit in the colour pair of its colour index.
class TOLVEX_EXPORT Cbutton : public Cui {
public:
    Cbutton(VisRenderRegion* region, int x, int y, int width, int height, bool state, unsigned colour);
    void redraw() override;
    // False (and nothing drawn) when the state is unchanged after the first draw.
    bool setState(bool state);

    bool state;
};

// A row of switches, each a square up (bit set) or down.
class TOLVEX_EXPORT Cdipswitch : public Cui {
public:
    Cdipswitch(VisRenderRegion* region, int x, int y, unsigned count, unsigned state, unsigned size);
    void redraw() override;
    bool setState(unsigned state);
    unsigned getState() const { return state; }
    // A point on the rectangle (edges included) sets its switch up in the upper half, down in the
    // lower half.
    bool isHit(int px, int py);

    uint32_t count;
    uint32_t state;
    uint32_t size;
};

// A row of LEDs in red, yellow, orange and green, repeating.
class TOLVEX_EXPORT Cled : public Cui {
public:
    Cled(VisRenderRegion* region, int x, int y, unsigned count, unsigned state, unsigned size);
    void redraw() override;
    bool setState(unsigned state);

    uint32_t count;
    uint32_t state;
    uint32_t size;
};

// One line of text of at most maxLength characters, 6 pixels each.
class TOLVEX_EXPORT Clabel : public Cui {
public:
    Clabel(VisRenderRegion* region, int maxLength, int x, int y);
    Clabel(VisRenderRegion* region, const char* text, int x, int y);
    ~Clabel() override;
    Clabel(const Clabel&) = delete;
    Clabel& operator=(const Clabel&) = delete;

    void redraw() override;
    void setLabel(const char* text);
    // Changes one character without drawing; positions beyond the text are ignored.
    void setLabelChar(unsigned position, char c);
    unsigned getLength() const { return maxLength; }
    void setLeftJustify() { rightJustify = false; }
    void setRightJustify() { rightJustify = true; }

    bool rightJustify = false;
    char* text;
    uint32_t maxLength;
};

// A count in decimal with its digits grouped by three, at most `digits` of its lowest digits.
class TOLVEX_EXPORT Cicount : public Clabel {
public:
    Cicount(VisRenderRegion* region, int x, int y, int digits);
    bool setCount(unsigned long long value);

    uint64_t value = 0;
    uint32_t digits;
};

// A filled white rectangle.
class TOLVEX_EXPORT Cseparateline : public Cui {
public:
    Cseparateline(VisRenderRegion* region, int x, int y, int width, int height);
    void redraw() override;
};
