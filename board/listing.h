#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reading the board's reply to the listing ("import os", "os.listdir()").

// The lines of `bytes`, each with its LF; the last one may be incomplete.
QList<QByteArray> linesOf(const QByteArray& bytes);

// Which of `lines` holds the listing: the one after the echo of "os.listdir()"; -1 when the
// board didn't echo it.
int listingIndex(const QList<QByteArray>& lines);

// The names of a listing line the board printed. A proper list gives the exact names; anything
// else (silence, an error message) is cut into pieces at the commas as it is.
QStringList namesOfListing(const QString& listing);
