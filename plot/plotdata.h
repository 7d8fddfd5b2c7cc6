#pragma once

#include "plot/lineparser.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Every value collected since the start or the last clear(), for the CSV export: one row per
// line, a time in seconds since the first value, a column per series (NaN where a line didn't
// name the series).
class PlotData {
public:
    static constexpr int maxSeries = 8;

    // Adds a line's values. Returns the number of series the line named beyond maxSeries (left
    // out).
    int add(double seconds, const PlotLine& line);
    void clear();

    const QStringList& names() const { return m_names; }
    int rows() const { return int(m_times.size()); }
    double time(int row) const { return m_times[row]; }
    double value(int series, int row) const { return double(m_columns[series][row]); }

    // Semicolon-separated, a decimal comma, an empty cell for a missing value.
    QByteArray csv() const;

private:
    QStringList m_names;
    QVector<double> m_times;
    QVector<QVector<float>> m_columns; // floats: ten minutes of a fast sensor fit in a few MB
};
