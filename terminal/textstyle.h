#pragma once

#include <QColor>
#include <QHash>
#include <QTextCharFormat>
#include <QtGlobal>

struct VtCsi;

// How the board wants its text to look, as its SGR sequences set it.
struct TextStyle {
    // A colour: none (the view's own), one of the 256 of the palette, or red, green and blue.
    static constexpr quint32 defaultColour = 0;
    static constexpr quint32 paletteBase = 0x1000000; // + index 0 to 255
    static constexpr quint32 rgbBase = 0x2000000;     // + 0xRRGGBB

    quint32 foreground = defaultColour;
    quint32 background = defaultColour;
    bool bold = false;
    bool inverse = false;

    bool operator==(const TextStyle& o) const {
        return foreground == o.foreground && background == o.background && bold == o.bold &&
               inverse == o.inverse;
    }
    bool operator!=(const TextStyle& o) const { return !(*this == o); }
    quint64 key() const {
        return quint64(foreground) | quint64(background) << 26 | quint64(bold) << 52 |
               quint64(inverse) << 53;
    }
};

// The contrast ratio of two colours (1 to 21), as the web's accessibility guidelines measure it.
double contrast(const QColor& a, const QColor& b);

// Applies the attributes of an SGR sequence (CSI ... m) that the view can show; the rest of them
// are passed over.
void applySgr(TextStyle& style, const VtCsi& sequence);

// The text format that shows a style in a view with the given palette. The sixteen basic colours
// are chosen to read well on the view's background, light or dark.
class StyleFormats {
public:
    const QTextCharFormat& format(const TextStyle& style);
    // One of the sixteen basic colours, as text (on a light or dark view) or as background.
    static QColor basicColour(int index, bool asForeground, bool lightBase);
    // The view's colours; formats made for other colours are forgotten.
    void setViewColours(const QColor& text, const QColor& base);

private:
    QColor colour(quint32 colour, bool asForeground) const;

    QColor m_text = Qt::black;
    QColor m_base = Qt::white;
    bool m_lightBase = true;
    QHash<quint64, QTextCharFormat> m_formats;
};
