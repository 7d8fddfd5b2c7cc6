#include "plot/lineparser.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

const QString number =
    QStringLiteral("[+-]?(?:(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?|nan|inf)");

std::optional<double> valueOf(const QString& text) {
    const QString t = text.toLower();
    if (t.endsWith(QLatin1String("nan")) || t.endsWith(QLatin1String("inf")))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

QString plainName(int i) {
    return QStringLiteral("Wert %1").arg(i + 1);
}

// "1,013" or "1,013.5" in a comma-separated line reads as a thousands separator, not as two
// values: a field of exactly three digits right after one of one to three digits, no blank.
bool looksLikeThousands(const QString& line) {
    static const QRegularExpression grouping(
        QStringLiteral("(?:^|[^\\d.])[+-]?\\d{1,3},\\d{3}(?:\\.\\d*)?(?:$|[^\\d])"));
    return grouping.match(line).hasMatch();
}

} // namespace

std::optional<PlotLine> parsePlotLine(const QString& raw) {
    // Eight values with names fit in far less; a longer line (a megabyte of digits) isn't one
    // to plot and would only cost the matching time.
    if (raw.size() > 1024)
        return std::nullopt;
    QString line = raw.trimmed();
    if (line.isEmpty())
        return std::nullopt;
    // A tuple or list as print() shows it.
    if ((line.startsWith(QLatin1Char('(')) && line.endsWith(QLatin1Char(')'))) ||
        (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
        line = line.mid(1, line.size() - 2).trimmed();
    if (line.isEmpty())
        return std::nullopt;

    static const QRegularExpression plain(
        QStringLiteral("^%1(?:(?:\\s*[,;]\\s*|\\s+)%1)*,?$").arg(number),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression named(
        QStringLiteral(
            "^[A-Za-z_]\\w*\\s*[:=]\\s*%1(?:(?:\\s*[,;]\\s*|\\s+)[A-Za-z_]\\w*\\s*[:=]\\s*%1)*$")
            .arg(number),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression oneNumber(number, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pair(
        QStringLiteral("([A-Za-z_]\\w*)\\s*[:=]\\s*(%1)").arg(number),
        QRegularExpression::CaseInsensitiveOption);

    PlotLine parsed;
    if (plain.match(line).hasMatch()) {
        if (line.contains(QLatin1Char(',')) && looksLikeThousands(line))
            return std::nullopt;
        QRegularExpressionMatchIterator it = oneNumber.globalMatch(line);
        while (it.hasNext()) {
            const std::optional<double> value = valueOf(it.next().captured(0));
            if (!value)
                return std::nullopt;
            parsed.names << plainName(int(parsed.values.size()));
            parsed.values << *value;
        }
    } else if (named.match(line).hasMatch()) {
        QRegularExpressionMatchIterator it = pair.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const std::optional<double> value = valueOf(m.captured(2));
            if (!value)
                return std::nullopt;
            parsed.names << m.captured(1);
            parsed.values << *value;
        }
    } else {
        return std::nullopt;
    }
    if (parsed.values.isEmpty())
        return std::nullopt;
    return parsed;
}
