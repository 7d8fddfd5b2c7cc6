#include "terminal/textstyle.h"

#include "terminal/vtparser.h"

#include <QFont>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The sixteen colours as text: on a light view the yellows, cyans and whites are darker, on a
// dark one blue and black lighter, so that each reads on the background it is drawn on.
constexpr QRgb onLight[16] = {0x000000, 0xb3261e, 0x1d7a22, 0x7d6400, 0x1f4fc8, 0x9c27a0,
                              0x00727c, 0x6b6b6b, 0x545454, 0xd7372f, 0x2b962f, 0x977b00,
                              0x3c6ce6, 0xb93fbd, 0x008d99, 0x858585};
constexpr QRgb onDark[16] = {0x7a7a7a, 0xe05252, 0x4fc44f, 0xd4c03a, 0x6b93ff, 0xcf72cf,
                             0x3cc4d2, 0xd0d0d0, 0x8f8f8f, 0xff7b7b, 0x7de87d, 0xfff06a,
                             0x94b4ff, 0xf09ef0, 0x7fe8f4, 0xffffff};
// As backgrounds the usual terminal colours, under text in the view's own colour.
constexpr QRgb asBackground[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                   0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                   0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

// The colour that follows 38 or 48: 5;n or 2;r;g;b, also with colons (38:5:n, 38:2::r:g:b or
// 38:2:r:g:b). `at` is the index of the 38 or 48 and is moved to the last parameter used.
// Returns defaultColour for a colour that can't be shown.
quint32 extendedColour(const VtCsi& sgr, int& at) {
    std::array<int, 6> values{};
    int count = 0;
    const bool colons = at + 1 < sgr.count && sgr.subParam[size_t(at + 1)];
    if (colons) {
        while (at + 1 < sgr.count && sgr.subParam[size_t(at + 1)]) {
            ++at;
            if (count < int(values.size()))
                values[size_t(count++)] = sgr.param(at, 0);
        }
        // 38:2:r:g:b leaves out the colour space that 38:2::r:g:b names.
        if (count == 4 && values[0] == 2) {
            values = {2, 0, values[1], values[2], values[3], 0};
            count = 5;
        }
    } else {
        const int mode = sgr.param(at + 1, -1);
        const int wanted = mode == 5 ? 2 : mode == 2 ? 4 : 1;
        values[size_t(count++)] = mode;
        if (mode == 2)
            values[size_t(count++)] = 0; // no colour space in the ; form
        for (int i = at + 2; i < at + 1 + wanted && i < sgr.count; ++i)
            values[size_t(count++)] = sgr.param(i, 0);
        at = std::min(at + wanted, sgr.count - 1);
    }
    if (values[0] == 5 && count >= 2 && values[1] <= 255)
        return TextStyle::paletteBase + quint32(values[1]);
    if (values[0] == 2 && count >= 5 && values[2] <= 255 && values[3] <= 255 && values[4] <= 255)
        return TextStyle::rgbBase +
               (quint32(values[2]) << 16 | quint32(values[3]) << 8 | quint32(values[4]));
    return TextStyle::defaultColour;
}

double luminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

void applySgr(TextStyle& style, const VtCsi& sgr) {
    if (sgr.count == 0) {
        style = TextStyle();
        return;
    }
    for (int i = 0; i < sgr.count; ++i) {
        // Sub-parameters of attributes not shown here (4:3, a curly underline) mean nothing alone.
        if (sgr.subParam[size_t(i)])
            continue;
        const int p = sgr.param(i, 0);
        if (p == 0)
            style = TextStyle();
        else if (p == 1)
            style.bold = true;
        else if (p == 22)
            style.bold = false;
        else if (p == 7)
            style.inverse = true;
        else if (p == 27)
            style.inverse = false;
        else if (p >= 30 && p <= 37)
            style.foreground = TextStyle::paletteBase + quint32(p - 30);
        else if (p >= 90 && p <= 97)
            style.foreground = TextStyle::paletteBase + quint32(p - 90 + 8);
        else if (p == 39)
            style.foreground = TextStyle::defaultColour;
        else if (p >= 40 && p <= 47)
            style.background = TextStyle::paletteBase + quint32(p - 40);
        else if (p >= 100 && p <= 107)
            style.background = TextStyle::paletteBase + quint32(p - 100 + 8);
        else if (p == 49)
            style.background = TextStyle::defaultColour;
        else if (p == 38 || p == 48) {
            const quint32 colour = extendedColour(sgr, i);
            if (colour != TextStyle::defaultColour)
                (p == 38 ? style.foreground : style.background) = colour;
        }
    }
}

void StyleFormats::setViewColours(const QColor& text, const QColor& base) {
    if (text == m_text && base == m_base)
        return;
    m_text = text;
    m_base = base;
    m_lightBase = qGray(base.rgb()) >= 128;
    m_formats.clear();
}

const QTextCharFormat& StyleFormats::format(const TextStyle& style) {
    const quint64 key = style.key();
    auto found = m_formats.constFind(key);
    if (found != m_formats.constEnd())
        return *found;
    QTextCharFormat format;
    QColor foreground = colour(style.foreground, true);
    QColor background = colour(style.background, false);
    if (style.inverse) {
        // Inverse of the view's own colours too: its text colour becomes the background.
        const QColor swapped = foreground.isValid() ? foreground : m_text;
        foreground = background.isValid() ? background : m_base;
        background = swapped;
    }
    // Text in the view's colour on a background of the board's: in whichever of the view's two
    // colours reads better on it (on a red background the view's black text hardly shows).
    if (!foreground.isValid() && background.isValid())
        foreground = contrast(m_text, background) >= contrast(m_base, background) ? m_text : m_base;
    if (foreground.isValid())
        format.setForeground(foreground);
    if (background.isValid())
        format.setBackground(background);
    if (style.bold)
        format.setFontWeight(QFont::Bold);
    return *m_formats.insert(key, format);
}

QColor StyleFormats::basicColour(int index, bool asForeground, bool lightBase) {
    return QColor(asForeground ? (lightBase ? onLight : onDark)[index] : asBackground[index]);
}

QColor StyleFormats::colour(quint32 colour, bool asForeground) const {
    if (colour >= TextStyle::rgbBase)
        return QColor(QRgb(colour - TextStyle::rgbBase));
    if (colour < TextStyle::paletteBase)
        return QColor();
    const int index = int(colour - TextStyle::paletteBase);
    if (index < 16)
        return basicColour(index, asForeground, m_lightBase);
    if (index < 232) {
        // The 6×6×6 cube of xterm's 256 colours, then its 24 greys.
        static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        return QColor(level[cube / 36], level[cube / 6 % 6], level[cube % 6]);
    }
    const int grey = 8 + (index - 232) * 10;
    return QColor(grey, grey, grey);
}
