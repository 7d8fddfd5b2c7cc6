#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// The numbers in one line the board printed, as the plotter takes them.
struct PlotLine {
    QStringList names;      // "Wert 1", "Wert 2", … or the names the line gives ("temp")
    QVector<double> values; // NaN for nan and inf: a gap in the curve
};

// Reads a line that holds only numbers, in one of the forms programs print:
//   23.5 1013 48      23.5,1013,48      23.5;1013;48      tab-separated
//   temp:23.5 druck:1013      temp=23.5, druck=1013      temp: 23.5
//   (23.5, 1013)      [23.5, 1013]      as print() shows a tuple or a list
// Numbers as Python prints them: signs, decimals, exponents, nan and inf. Anything else in the
// line (words, units such as "23.5°C", thousands separators such as "1,013.5") means it is no
// line of numbers: nothing.
std::optional<PlotLine> parsePlotLine(const QString& line);
