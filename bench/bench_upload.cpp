// Prints how long uploads of 1, 10 and 100 chunks take against a scripted board, per chunk.
//   bench_upload [chunk counts...]   (run where zandrel.ui and icon.ico are)
#include "app/mainform.h"
#include "fakeboard.h"
#include "terminal/serialport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << std::atoi(argv[i]);
    if (counts.isEmpty())
        counts = {1, 10, 100};

    QTemporaryDir dir;
    for (const int chunks : counts) {
        qint64 size = qint64(chunks) * 150;
        QByteArray written;
        FakeBoard board;
        // A prompt that echoes every line and answers the size query with what w() received.
        board.setResponder([&](const QByteArray& line) -> QByteArray {
            if (line.startsWith("w('"))
                written += QByteArray::fromBase64(line.mid(3, line.size() - 5));
            if (line.startsWith("os.stat("))
                return line + "\r\n" + QByteArray::number(written.size()) + "\r\n>>> ";
            return line + "\r\n>>> ";
        });
        MainForm form;
        form.ui.ed_port->setText(board.path());
        form.ui.btn_connection->click();
        const QString path = dir.filePath(QString("data%1.bin").arg(chunks));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(int(size), 'z'));
        out.close();

        form.filetoupload = path;
        QElapsedTimer clock;
        clock.start();
        form.uploadfile();
        const double seconds = double(clock.elapsed()) / 1000.0;
        const bool ok =
            form.ui.terminal->toPlainText().endsWith("Erfolg!\n") && written.size() == size;
        std::printf("upload of %3d chunks (%6lld bytes): %7.2f s in all, %.3f s per chunk, "
                    "%.2f s beside the chunks%s\n",
                    chunks, static_cast<long long>(size), seconds, seconds / chunks,
                    seconds - chunks * 1.0, ok ? "" : "  (FAILED)");
        std::fflush(stdout);
    }
    return 0;
}
