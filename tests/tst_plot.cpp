// The plotter and the recorder: which lines are numbers, what reaches the plot, the CSV, pause,
// too many series; the recording of exactly what the board sent, with and without time stamps,
// and its write errors.
#include "app/mainform.h"
#include "app/plotpane.h"
#include "app/recordpane.h"
#include "boardtest.h"
#include "fakeboard.h"
#include "plot/lineparser.h"
#include "plot/plotdata.h"
#include "plot/plotterdock.h"
#include "record/recorder.h"
#include "uitest.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>

class TestPlot : public BoardTest {
    Q_OBJECT

    PlotterDock* plotter() const { return form->plotPane().plotter(); }
    void showPlotter() {
        click(form->ui.btn_plotter);
        QVERIFY(!plotter()->isHidden());
    }
    static QByteArray readFile(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

private slots:
    void parser_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("values"); // as text, "nan" for a gap; empty: not plotted
        QTest::newRow("blanks") << "23.5 1013 48" << QStringList{"Wert 1", "Wert 2", "Wert 3"}
                                << "23.5 1013 48";
        QTest::newRow("commas") << "23.5,1013,48\r" << QStringList{"Wert 1", "Wert 2", "Wert 3"}
                                << "23.5 1013 48";
        QTest::newRow("tabs") << "23.5\t1013\t48" << QStringList{"Wert 1", "Wert 2", "Wert 3"}
                              << "23.5 1013 48";
        QTest::newRow("names with colons")
            << "temp:23.5 druck:1013" << QStringList{"temp", "druck"} << "23.5 1013";
        QTest::newRow("names with equals")
            << "temp=23.5, druck=1013" << QStringList{"temp", "druck"} << "23.5 1013";
        QTest::newRow("tuple") << "(23.5, 1013)" << QStringList{"Wert 1", "Wert 2"} << "23.5 1013";
        QTest::newRow("list") << "[-1.5e-05, +2]" << QStringList{"Wert 1", "Wert 2"}
                              << "-1.5e-05 2";
        QTest::newRow("nan and inf")
            << "nan 1 -inf" << QStringList{"Wert 1", "Wert 2", "Wert 3"} << "nan 1 nan";
        QTest::newRow("text around numbers") << "Messung 7: 23.5" << QStringList() << "";
        QTest::newRow("unit") << "23.5°C" << QStringList() << "";
        QTest::newRow("thousands separator") << "1,013.5" << QStringList() << "";
        QTest::newRow("prompt") << ">>> " << QStringList() << "";
        QTest::newRow("empty") << "" << QStringList() << "";
        QTest::newRow("replacement character") << "23.5 \ufffd" << QStringList() << "";
    }
    void parser() {
        QFETCH(QString, line);
        QFETCH(QStringList, names);
        QFETCH(QString, values);
        const std::optional<PlotLine> parsed = parsePlotLine(line);
        if (values.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->names, names);
        QStringList shown;
        for (const double v : parsed->values)
            shown << (std::isnan(v) ? QString("nan") : QString::number(v));
        QCOMPARE(shown.join(' '), values);
    }

    void megabyteOfDigits() { QVERIFY(!parsePlotLine(QString(1024 * 1024, '7'))); }

    // Lines from the board reach the plot: each series' values in order, a line cut by a read
    // plotted once whole, a series that disappears leaves a gap and comes back.
    void valuesReachThePlot() {
        showPlotter();
        board->send("temp:20.5 druck:1000\r\ntemp:21");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 1; }));
        board->send(".5 druck:1001\r\nMessung ok\r\ndruck:1002\r\ntemp:23.5 druck:1003\r\n");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 4; }));
        const PlotData& data = plotter()->data();
        QCOMPARE(data.names(), (QStringList{"temp", "druck"}));
        QCOMPARE(data.value(0, 1), 21.5);
        QVERIFY(std::isnan(data.value(0, 2)));
        QCOMPARE(data.value(0, 3), 23.5);
        QCOMPARE(data.value(1, 3), 1003.0);
        QCOMPARE(plotter()->plot()->graphCount(), 2);
        QCOMPARE(plotter()->plot()->graph(1)->data()->size(), 4);
        // The terminal shows everything.
        QVERIFY(waitUntil([&] { return terminalText(*form).contains("Messung ok"); }));
    }

    // Lines that flip between forms, and a megabyte without a line break in between: each
    // form keeps its own series, the long line is dropped, the lines after it still count.
    void formsFlipAndLongLines() {
        showPlotter();
        board->send("1 2\r\ntemp:3\r\n(4, 5)\r\n" + QByteArray(1024 * 1024, '7') +
                    "\r\ntemp:6\r\n");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 4; }, 10000));
        const PlotData& data = plotter()->data();
        QCOMPARE(data.names(), (QStringList{"Wert 1", "Wert 2", "temp"}));
        QCOMPARE(data.value(0, 2), 4.0);
        QCOMPARE(data.value(2, 3), 6.0);

        // However the reads cut it, the end of a line too long to keep is no value.
        plotter()->clear();
        plotter()->feed(QString(5000, '7'));
        plotter()->feed("77\r\ntemp:6\r\n");
        QCOMPARE(plotter()->data().rows(), 1);
    }

    // Paused, the view stands still, and no value is lost.
    void pauseLosesNothing() {
        showPlotter();
        plotter()->setPaused(true);
        for (int i = 0; i < 50; ++i)
            board->send(QByteArray::number(i) + " " + QByteArray::number(i * 2) + "\r\n");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 50; }));
        plotter()->setPaused(false);
        board->send("50 100\r\n");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 51; }));
        for (int i = 0; i <= 50; ++i)
            QCOMPARE(plotter()->data().value(1, i), double(i * 2));
    }

    // Ten series: eight are plotted, one line says so.
    void tooManySeries() {
        showPlotter();
        board->send("1 2 3 4 5 6 7 8 9 10\r\n1 2 3 4 5 6 7 8 9 10\r\n");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 2; }));
        QCOMPARE(plotter()->data().names().size(), 8);
        QCOMPARE(terminalText(*form).count("mehr als 8 Reihen, 2 nicht gezeigt"), 1);
    }

    // The CSV: a time column, a column per series, semicolons, a decimal comma, empty gaps.
    void csvContent() {
        PlotData data;
        data.add(0.0, *parsePlotLine("temp:23.5 druck:1013"));
        data.add(0.25, *parsePlotLine("temp:nan druck:1012.75"));
        data.add(1.5, *parsePlotLine("druck:-1e-05"));
        QCOMPARE(data.csv(), QByteArray("Zeit (s);temp;druck\r\n"
                                        "0,000;23,5;1013\r\n"
                                        "0,250;;1012,75\r\n"
                                        "1,500;;-1e-05\r\n"));
    }

    void exportsThatFail() {
        showPlotter();
        board->send("1 2\r\n");
        QVERIFY(waitUntil([&] { return plotter()->data().rows() == 1; }));
        QString error;
        QVERIFY(!plotter()->saveCsv("/nonexistent/folder/a.csv", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!plotter()->savePicture("/nonexistent/folder/a.png", &error));
        QVERIFY(plotter()->saveCsv(dir->filePath("a.csv"), &error));
        QVERIFY(readFile(dir->filePath("a.csv")).startsWith("Zeit (s);Wert 1;Wert 2\r\n"));
        QVERIFY(plotter()->savePicture(dir->filePath("a.png"), &error));
        QVERIFY(readFile(dir->filePath("a.png")).startsWith("\x89PNG"));
    }

    // A recording holds exactly the bytes sent, through a flood of every byte value.
    void recordingExact() {
        const QString path = dir->filePath("mitschnitt.bin");
        form->recordPane().startRecording(path);
        QVERIFY(form->recordPane().recorder()->recording());
        QByteArray sent;
        for (int i = 0; i < 2000; ++i) {
            QByteArray chunk;
            for (int b = 0; b < 256; ++b)
                chunk += char((b + i) & 0xff);
            sent += chunk;
        }
        board->send(sent);
        // The recorder writes at least once a second (the terminal's share of a flood of every
        // byte value takes longer under the sanitizers on a loaded machine).
        QVERIFY(waitUntil([&] { return QFileInfo(path).size() == sent.size(); }, 15000));
        click(form->ui.btn_record); // ends the recording
        QVERIFY(!form->recordPane().recorder()->recording());
        QCOMPARE(readFile(path), sent);
    }

    // With time stamps: text lines, each starting with the local time to the millisecond.
    void recordingWithTimestamps() {
        form->ui.chk_timestamp->setChecked(true);
        const QString path = dir->filePath("mitschnitt.txt");
        form->recordPane().startRecording(path);
        board->send("erste Zeile\r\nzwei");
        // The second line comes in two reads.
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("zwei"); }));
        board->send("te Zeile\r\n");
        QVERIFY(waitUntil([&] { return terminalText(*form).endsWith("zweite Zeile\n"); }));
        form->recordPane().recorder()->stop();
        const QList<QByteArray> lines = readFile(path).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty());
        const QRegularExpression stamp(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (erste Zeile|zweite Zeile)\\r$");
        QVERIFY2(stamp.match(QString::fromUtf8(lines[0])).hasMatch(), lines[0].constData());
        QVERIFY2(stamp.match(QString::fromUtf8(lines[1])).hasMatch(), lines[1].constData());
    }

    // A full disk stops the recording with one line; a file that can't be made never starts.
    void recordingFails() {
        form->recordPane().startRecording("/nonexistent/folder/x.txt");
        QVERIFY(!form->recordPane().recorder()->recording());
        QVERIFY(terminalText(*form).contains("Aufzeichnung nicht möglich"));
        form->recordPane().startRecording("/dev/full");
        QVERIFY(form->recordPane().recorder()->recording());
        QByteArray flood;
        for (int i = 0; i < 1000; ++i)
            flood += QByteArray(98, 'f') + "\r\n";
        board->send(flood);
        QVERIFY(waitUntil([&] { return !form->recordPane().recorder()->recording(); }, 5000));
        QVERIFY2(waitUntil([&] {
                     return terminalText(*form).contains("Aufzeichnung abgebrochen, Schreibfehler");
                 }),
                 qPrintable(terminalText(*form).right(300)));
        pump(200);
        QCOMPARE(terminalText(*form).count("Aufzeichnung abgebrochen, Schreibfehler"), 1);
    }
};

QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
