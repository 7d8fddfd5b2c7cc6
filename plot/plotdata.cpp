/*
 * Stores the plotted values by column and writes them out as CSV. Each column is as long as
 * m_times: a new series is padded with NaN for the earlier rows, and add() appends a NaN cell to
 * each column before filling in the named ones.
 */
#include "plot/plotdata.h"

#include <cmath>
#include <limits>

int PlotData::add(double seconds, const PlotLine& line) {
    int leftOut = 0;
    QVector<int> columnOf;
    for (const QString& name : line.names) {
        int column = int(m_names.indexOf(name));
        if (column < 0 && m_names.size() < maxSeries) {
            m_names << name;
            m_columns.append(
                QVector<float>(m_times.size(), std::numeric_limits<float>::quiet_NaN()));
            column = int(m_names.size()) - 1;
        }
        // A ninth name gets column -1: it is counted here and its value skipped below.
        leftOut += column < 0 ? 1 : 0;
        columnOf << column;
    }
    m_times << seconds;
    for (QVector<float>& column : m_columns)
        column << std::numeric_limits<float>::quiet_NaN();
    // If a line names a series twice, the later value wins.
    for (int i = 0; i < columnOf.size(); ++i)
        if (columnOf[i] >= 0)
            m_columns[columnOf[i]].last() = float(line.values[i]);
    return leftOut;
}

void PlotData::clear() {
    m_names.clear();
    m_times.clear();
    m_columns.clear();
}

QByteArray PlotData::csv() const {
    // Seven digits hide the float's rounding: 0.1 stored as a float prints as "0,1", not
    // "0,1000000015".
    auto decimal = [&](double v, int digits) {
        QString text = QString::number(v, 'g', digits);
        return text.replace(QLatin1Char('.'), QLatin1Char(','));
    };
    QByteArray out = "Zeit (s)";
    for (const QString& name : m_names)
        out += ';' + name.toUtf8();
    out += "\r\n";
    for (int row = 0; row < rows(); ++row) {
        out += QString::number(m_times[row], 'f', 3)
                   .replace(QLatin1Char('.'), QLatin1Char(','))
                   .toUtf8();
        for (const QVector<float>& column : m_columns) {
            out += ';';
            if (!std::isnan(column[row]))
                out += decimal(double(column[row]), 7).toUtf8();
        }
        out += "\r\n";
    }
    return out;
}
