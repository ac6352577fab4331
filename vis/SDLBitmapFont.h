#pragma once

#include <cstdint>

struct SDLFunctionTable;
struct SDL_PixelFormat;
struct SDL_Surface;

// The window's typeface: 95 glyphs (space to tilde) of 7 x 8 pixels, rendered once for one colour
// pair into a sheet of four glyphs a row and blitted character by character, opaque.
class SDLBitmapFont {
public:
    static constexpr int kFirstCharacter = 0x20;
    static constexpr int kGlyphCount = 95;
    static constexpr int kGlyphsPerRow = 4;

    // The colours are pixel values of the format, which is the target surface's.
    SDLBitmapFont(const SDLFunctionTable& binding, uint32_t foreground, uint32_t background,
                  const SDL_PixelFormat* format);
    ~SDLBitmapFont();
    SDLBitmapFont(const SDLFunctionTable&) = delete;
    SDLBitmapFont& operator=(const SDLBitmapFont&) = delete;

    // Draws text with the cells' top at y + 1 and answers the x behind it; only 0x21 to 0x7E draw.
    int drawString(SDL_Surface* surface, const char* text, int x, int y) const;
    int advance() const { return advance_; }
    int lineHeight() const { return lineHeight_; }

    // Eight row bytes of a character's glyph, top row first; bit 6 is the leftmost pixel. Null
    // outside space to tilde.
    static const uint8_t* glyph(int character);

private:
    const SDLFunctionTable& binding_;
    SDL_Surface* sheet_ = nullptr;
    uint16_t advance_ = 6;
    uint16_t lineHeight_ = 10;
    uint16_t glyphWidth_ = 7;
    uint16_t glyphHeight_ = 8;
};
