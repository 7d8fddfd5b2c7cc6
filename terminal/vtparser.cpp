/*
 * Splits terminal output into printable runs, controls, escape and CSI sequences and strings, and
 * reports them to a handler as they are completed. feed() deals with plain text itself and passes
 * other characters to escapeChar(), csiChar() or stringChar(), depending on the state. That state
 * and the half-read sequence are kept in members, so input may be cut anywhere between two calls.
 */
#include "terminal/vtparser.h"

#include <algorithm>

namespace {
constexpr char16_t bel = 0x07;
constexpr char16_t can = 0x18;
constexpr char16_t sub = 0x1a;
constexpr char16_t esc = 0x1b;
constexpr char16_t del = 0x7f;

// C1 controls (0x80 to 0x9f) are neither text nor control here: in the ground state feed() drops
// them, so 0x9b doesn't open a CSI sequence. Both halves of a surrogate pair pass as text.
bool printable(char16_t c) {
    return c >= 0x20 && c != del && !(c >= 0x80 && c < 0xa0);
}
} // namespace

// What was collected for a half-read sequence can stay, as enter() clears it before the next one.
void VtParser::reset() {
    m_state = State::Ground;
    m_string.clear();
}

void VtParser::feed(const QChar* chars, int length, Handler& handler) {
    int i = 0;
    while (i < length) {
        const char16_t c = chars[i].unicode();
        if (m_state == State::Ground) {
            if (printable(c)) {
                // Text comes in runs, the common case by far, so it's passed on without copying.
                const int start = i;
                while (++i < length && printable(chars[i].unicode())) {
                }
                // The run points into the caller's buffer and ends with it at the latest, so one
                // line of text may come in several calls.
                handler.text(chars + start, i - start);
                continue;
            }
            ++i;
            if (c == esc)
                enter(State::Escape);
            else if (c < 0x20)
                handler.control(QChar(c));
            continue;
        }
        // These act alike in every sequence and string.
        if (c == can || c == sub) {
            // A cancelled string is dropped without stringEnd(), unlike one ended by ESC or BEL.
            m_string.clear();
            m_state = State::Ground;
            handler.control(QChar(c));
            ++i;
            continue;
        }
        if (c == esc) {
            // ESC \ is the string terminator; any other ESC ends the string as well and starts
            // a sequence of its own.
            if (m_state == State::String) {
                handler.stringEnd(m_stringKind, m_string);
                m_string.clear();
            }
            enter(State::Escape);
            ++i;
            continue;
        }
        bool consumed = true;
        switch (m_state) {
        case State::Escape:
        case State::EscapeIntermediate:
            consumed = escapeChar(c, handler);
            break;
        case State::String:
            consumed = stringChar(c, handler);
            break;
        default:
            csiChar(c, handler);
            break;
        }
        // A character not consumed is read again in the ground state, which always moves on, so
        // this can't loop for ever.
        if (consumed)
            ++i;
        else
            m_state = State::Ground;
    }
}

// For the start of a sequence only: the intermediate states are set directly, since going through
// here would lose the character just collected.
void VtParser::enter(State state) {
    m_state = state;
    m_intermediateCount = 0;
    if (state == State::CsiEntry)
        m_csi = VtCsi();
}

bool VtParser::escapeChar(char16_t c, Handler& handler) {
    if (c < 0x20) {
        handler.control(QChar(c));
        return true;
    }
    if (c == del)
        return true;
    // ESC before a character that no sequence has: the ESC is dropped, the character shown.
    if (c >= 0x80)
        return false;
    // Intermediates come before the final character: in ESC ( B the parenthesis is collected and B
    // ends the sequence.
    if (c < 0x30) {
        collect(c);
        m_state = State::EscapeIntermediate;
        return true;
    }
    // These open something only right after ESC; behind an intermediate the same characters are
    // finals.
    if (m_state == State::Escape) {
        switch (c) {
        case '[':
            enter(State::CsiEntry);
            return true;
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_':
            m_stringKind = c == ']'   ? StringKind::Osc
                           : c == 'P' ? StringKind::Dcs
                           : c == 'X' ? StringKind::Sos
                           : c == '^' ? StringKind::Pm
                                      : StringKind::Apc;
            m_string.clear();
            m_state = State::String;
            return true;
        default:
            break;
        }
    }
    // A count of 3 means too many intermediates: the sequence is read to its end but not reported.
    if (m_intermediateCount <= 2) {
        VtEscape sequence;
        sequence.intermediates = m_intermediates;
        sequence.intermediateCount = m_intermediateCount;
        sequence.final = char(c);
        handler.escape(sequence);
    }
    m_state = State::Ground;
    return true;
}

void VtParser::csiChar(char16_t c, Handler& handler) {
    // Controls act in the middle of a sequence, as on a VT.
    if (c < 0x20) {
        handler.control(QChar(c));
        return;
    }
    if (c == del)
        return;
    // A malformed sequence is still read up to its final character, so that its remains don't show
    // up as text.
    if (m_state == State::CsiIgnore) {
        if (c >= 0x40 && c <= 0x7e)
            m_state = State::Ground;
        return;
    }
    if (c >= 0x80) {
        m_state = State::CsiIgnore;
        return;
    }
    if (c >= 0x40) {
        if (m_intermediateCount <= 2) {
            m_csi.intermediates = m_intermediates;
            m_csi.intermediateCount = m_intermediateCount;
            m_csi.final = char(c);
            handler.csi(m_csi);
        }
        m_state = State::Ground;
        return;
    }
    if (c < 0x30) {
        collect(c);
        m_state = State::CsiIntermediate;
        return;
    }
    // Parameter characters: none may follow an intermediate, a marker only comes first.
    if (m_state == State::CsiIntermediate || (c >= 0x3c && m_state != State::CsiEntry)) {
        // CSI 1 ? h ends up here at the question mark, and the h then closes it unreported.
        m_state = State::CsiIgnore;
        return;
    }
    // Leaving CsiEntry even for a marker is what gets a second marker refused.
    m_state = State::CsiParam;
    if (c >= 0x3c)
        m_csi.privateMarker = QChar(c);
    else if (c <= '9')
        digit(c - '0');
    else
        nextParam(c == ':');
}

// Returns false when the string is given up as too long; its text is lost without stringEnd(), and
// feed() shows `c` as the first character after it.
bool VtParser::stringChar(char16_t c, Handler& handler) {
    if (c == bel) {
        handler.stringEnd(m_stringKind, m_string);
        m_string.clear();
        m_state = State::Ground;
        return true;
    }
    if (c < 0x20 || c == del)
        return true;
    // A string this long has lost its end (or was never one): what follows is shown again.
    if (m_string.size() >= maxStringChars) {
        m_string.clear();
        return false;
    }
    m_string += QChar(c);
    return true;
}

void VtParser::collect(char16_t c) {
    if (m_intermediateCount < int(m_intermediates.size()))
        m_intermediates[size_t(m_intermediateCount)] = char(c);
    // Stops at 3, enough to tell that there were more than two.
    m_intermediateCount = std::min(m_intermediateCount + 1, 3);
}

// A count of 0 means no parameters at all, and -1 one left empty. For 38 the value goes from -1 to
// 3 to 38; a longer number stays at maxValue.
void VtParser::digit(int value) {
    if (m_csi.count == 0) {
        m_csi.count = 1;
        m_csi.params[0] = -1;
        m_param = 0;
    }
    if (m_param >= VtCsi::maxParams)
        return;
    int& param = m_csi.params[size_t(m_param)];
    param = param < 0 ? value : std::min(param * 10 + value, VtCsi::maxValue);
}

// For ;5 the first parameter stays -1 and the second becomes 5, with a count of 2. `sub` belongs
// to the parameter after the separator: in 4:3 it marks the 3.
void VtParser::nextParam(bool sub) {
    if (m_csi.count == 0) {
        m_csi.count = 1;
        m_csi.params[0] = -1;
        m_param = 0;
    }
    if (m_param >= VtCsi::maxParams)
        return;
    // May come to stand at maxParams, one past the last; from then on further digits and
    // separators are ignored, while the parameters already stored are still reported.
    ++m_param;
    if (m_param < VtCsi::maxParams) {
        m_csi.params[size_t(m_param)] = -1;
        m_csi.subParam[size_t(m_param)] = sub;
        m_csi.count = m_param + 1;
    }
}
