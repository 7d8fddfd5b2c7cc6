#pragma once

#include <QChar>
#include <QString>
#include <array>

// A control sequence: ESC [ (private marker) parameters (intermediates) final.
struct VtCsi {
    static constexpr int maxParams = 16;
    // Larger numbers are cut to this, so a parameter of any length can't overflow.
    static constexpr int maxValue = 65535;

    QChar privateMarker; // one of < = > ?, or null
    // The numbers as sent, -1 where one was left empty; only the first `count` are set.
    std::array<int, maxParams> params{};
    // subParam[i]: parameter i followed a ':', so it belongs to the one before (38:5:n).
    std::array<bool, maxParams> subParam{};
    int count = 0;
    std::array<char, 2> intermediates{};
    int intermediateCount = 0;
    char final = 0;

    // Parameter i, or `fallback` when it was left empty or not sent.
    int param(int i, int fallback) const {
        return i < count && params[size_t(i)] >= 0 ? params[size_t(i)] : fallback;
    }
};

// ESC (intermediates) final, outside a control sequence or string.
struct VtEscape {
    std::array<char, 2> intermediates{};
    int intermediateCount = 0;
    char final = 0;
};

// Reads what a board sends as a VT terminal does: printable text, C0 controls and the escape
// sequences of ECMA-48 and DEC's terminals, as a state machine that keeps its state between
// calls, so a sequence cut between two reads is read whole.
//
// Whatever comes, it reads on: a control sequence with more parameters than it keeps is still
// read to its end, numbers are capped, CAN and SUB end any sequence, and an ESC starts a new
// one wherever it comes. A string (OSC, DCS, SOS, PM, APC) that runs over 4 KiB is given up
// and what follows is read as text again, so a lost terminator can't swallow the output.
//
// The text is already decoded; C1 controls (U+0080 to U+009F) don't start sequences, as they
// don't in a UTF-8 terminal, and are dropped like DEL.
class VtParser {
public:
    enum class StringKind { Osc, Dcs, Sos, Pm, Apc };
    static constexpr int maxStringChars = 4096;

    class Handler {
    public:
        virtual ~Handler() = default;
        // A run of printable characters (TAB is a control).
        virtual void text(const QChar* chars, int length) = 0;
        virtual void control(QChar c) = 0;
        virtual void csi(const VtCsi& sequence) = 0;
        virtual void escape(const VtEscape& sequence) = 0;
        // A string ended by BEL or ESC; strings dropped as too long or by CAN/SUB aren't told.
        virtual void stringEnd(StringKind kind, const QString& content) = 0;
    };

    void feed(const QString& text, Handler& handler) {
        feed(text.constData(), int(text.size()), handler);
    }
    void feed(const QChar* chars, int length, Handler& handler);
    // Forgets a sequence begun.
    void reset();

private:
    enum class State {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        String,
    };

    // These return false when the character ended the sequence and must be read again as text.
    bool escapeChar(char16_t c, Handler& handler);
    void csiChar(char16_t c, Handler& handler);
    bool stringChar(char16_t c, Handler& handler);
    void enter(State state);
    void collect(char16_t c);
    void digit(int value);
    void nextParam(bool sub);

    State m_state = State::Ground;
    VtCsi m_csi;
    int m_param = 0; // the parameter digits go to; maxParams once there's no room left
    std::array<char, 2> m_intermediates{};
    int m_intermediateCount = 0; // may pass 2: the sequence is then read but not reported
    StringKind m_stringKind = StringKind::Osc;
    QString m_string;
};
