#include "vis/Widgets.h"

#include "vis/VisWindow.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kSwitchGrey[3] = {200, 200, 200};
constexpr uint8_t kLabelGrey[3] = {192, 192, 192};

// Lit colours by index; the unlit ones are a quarter as bright.
constexpr uint8_t kLitColours[5][3] = {{255, 0, 0}, {255, 255, 0}, {255, 128, 64}, {0, 255, 0}, {255, 255, 255}};
constexpr unsigned kOtherColour = 4;

constexpr int kCharacterWidth = 6;
constexpr int kLabelHeight = 14;

void dimmed(const uint8_t lit[3], uint8_t out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uint8_t>(lit[i] >> 2);
}

uint32_t mapped(VisRenderRegion* region, const uint8_t rgb[3])
{
    return region != nullptr ? region->mapColour(rgb[0], rgb[1], rgb[2]) : 0;
}

bool bitSet(uint32_t word, uint32_t bit)
{
    return bit < 32 && ((word >> bit) & 1) != 0;
}

int rowWidth(unsigned count, unsigned size)
{
    return static_cast<int>(count * (size + 1) + 1);
}

} // namespace

void Cui::mapColours(const uint8_t foregroundRgb[3], const uint8_t backgroundRgb[3])
{
    foreground = mapped(region, foregroundRgb);
    background = mapped(region, backgroundRgb);
}

Cbutton::Cbutton(VisRenderRegion* region, int x, int y, int width, int height, bool state, unsigned colour)
    : Cui(region, x, y, width, height), state(state)
{
    uint8_t unlit[3];
    const uint8_t* lit = kLitColours[std::min(colour, kOtherColour)];
    dimmed(lit, unlit);
    mapColours(lit, unlit);
}

void Cbutton::redraw()
{
    region->fillRect(state ? foreground : background, x, y, width, height);
    region->update(x, y, width, height);
    drawn = true;
}

bool Cbutton::setState(bool state_)
{
    if (drawn && state_ == state)
        return false;
    state = state_;
    redraw();
    return true;
}

Cdipswitch::Cdipswitch(VisRenderRegion* region, int x, int y, unsigned count, unsigned state, unsigned size)
    : Cui(region, x, y, rowWidth(count, size), static_cast<int>(2 * size)), count(count), state(state), size(size)
{
    mapColours(kSwitchGrey, kBlack);
    redraw();
}

void Cdipswitch::redraw()
{
    region->fillRect(background, x, y, width, height);
    for (uint32_t i = 0; i < count; ++i) {
        const int left = x + static_cast<int>(i * (size + 1));
        const int top = bitSet(state, i) ? y : y + static_cast<int>(size);
        region->fillRect(foreground, left, top, static_cast<int>(size), static_cast<int>(size));
    }
    region->update(x, y, width, height);
    drawn = true;
}

bool Cdipswitch::setState(unsigned state_)
{
    if (drawn && state_ == state)
        return false;
    state = state_;
    redraw();
    return true;
}

bool Cdipswitch::isHit(int px, int py)
{
    if (px < x || py < y || px > x + width || py > y + height)
        return false;
    const uint64_t index = static_cast<uint64_t>(px - x) / (static_cast<uint64_t>(size) + 1);
    const uint32_t bit = index < 32 ? 1u << index : 0;
    const uint32_t next = static_cast<uint32_t>(py - y) < size ? state | bit : state & ~bit;
    if (!drawn || next != state) {
        state = next;
        redraw();
    }
    return true;
}

Cled::Cled(VisRenderRegion* region, int x, int y, unsigned count, unsigned state, unsigned size)
    : Cui(region, x, y, rowWidth(count, size), static_cast<int>(2 * size)), count(count), state(state), size(size)
{
    mapColours(kWhite, kBlack);
}

void Cled::redraw()
{
    region->fillRect(background, x, y, width, height);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* lit = kLitColours[i % 4];
        uint8_t unlit[3];
        dimmed(lit, unlit);
        const uint32_t colour = mapped(region, bitSet(state, i) ? lit : unlit);
        region->fillRect(colour, x + static_cast<int>(i * (size + 1)), y, static_cast<int>(size),
                         static_cast<int>(size));
    }
    region->update(x, y, width, height);
    drawn = true;
}

bool Cled::setState(unsigned state_)
{
    if (drawn && state_ == state)
        return false;
    state = state_;
    redraw();
    return true;
}

Clabel::Clabel(VisRenderRegion* region, int maxLength_, int x, int y)
    : Cui(region, x, y, std::max(maxLength_, 0) * kCharacterWidth, kLabelHeight),
      text(new char[static_cast<size_t>(std::max(maxLength_, 0)) + 1]()),
      maxLength(static_cast<uint32_t>(std::max(maxLength_, 0)))
{
    mapColours(kLabelGrey, kBlack);
    redraw();
}

Clabel::Clabel(VisRenderRegion* region, const char* text_, int x, int y)
    : Cui(region, x, y, 0, kLabelHeight), maxLength(static_cast<uint32_t>(text_ != nullptr ? std::strlen(text_) : 0))
{
    width = static_cast<int32_t>(maxLength) * kCharacterWidth;
    text = new char[maxLength + 1]();
    if (maxLength != 0)
        std::memcpy(text, text_, maxLength);
    mapColours(kLabelGrey, kBlack);
    redraw();
}

Clabel::~Clabel()
{
    delete[] text;
}

void Clabel::redraw()
{
    const int length = static_cast<int>(std::strlen(text));
    const int start = rightJustify ? x + width - length * kCharacterWidth : x;
    region->fillRect(background, x, y, width, height);
    region->renderString(foreground, background, text, start, y);
    region->update(x, y, width, height);
    drawn = true;
}

void Clabel::setLabel(const char* text_)
{
    const size_t length = text_ != nullptr ? std::min<size_t>(std::strlen(text_), maxLength) : 0;
    std::memset(text, 0, maxLength + 1);
    if (length != 0)
        std::memcpy(text, text_, length);
    redraw();
}

void Clabel::setLabelChar(unsigned position, char c)
{
    if (position < maxLength)
        text[position] = c;
}

Cicount::Cicount(VisRenderRegion* region, int x, int y, int digits_)
    : Clabel(region, digits_ > 0 ? digits_ + (digits_ - 1) / 3 : 0, x, y),
      digits(static_cast<uint32_t>(std::max(digits_, 0)))
{
    drawn = false;
}

bool Cicount::setCount(unsigned long long value_)
{
    if (drawn && value_ == value)
        return false;
    value = value_;
    // Lowest digit first, a comma after every third while more digits follow.
    char reversed[32];
    uint32_t length = 0;
    uint32_t written = 0;
    uint64_t rest = value;
    while (written < digits && length < maxLength) {
        reversed[length++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
        ++written;
        if (rest == 0 || written == digits)
            break;
        if (written % 3 == 0 && length < maxLength)
            reversed[length++] = ',';
    }
    for (uint32_t i = 0; i < length; ++i)
        text[i] = reversed[length - 1 - i];
    text[length] = 0;
    redraw();
    return true;
}

Cseparateline::Cseparateline(VisRenderRegion* region, int x, int y, int width, int height)
    : Cui(region, x, y, width, height)
{
    mapColours(kWhite, kBlack);
}

void Cseparateline::redraw()
{
    region->fillRect(foreground, x, y, width, height);
    region->update(x, y, width, height);
    drawn = true;
}
