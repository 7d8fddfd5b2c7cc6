#include "uitest.h"

#include "app/boardentrymodel.h"
#include "app/mainform.h"
#include "fakeboard.h"
#include "line/line.h"
#include "transfer/transferengine.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(2);
    loop.exec();
    return done();
}

void pump(int ms) {
    waitUntil([] { return false; }, ms);
}

bool transferEnds(MainForm& form, int timeoutMs) {
    return waitUntil([&] { return !form.transferRunning(); }, timeoutMs);
}

bool boardIdle(MainForm& form, int timeoutMs) {
    return waitUntil([&] { return !form.engine().busy(); }, timeoutMs);
}

bool receivesAgain(MainForm& form, FakeBoard& board) {
    if (!boardIdle(form))
        return false;
    static int round = 0;
    const QString marker = QStringLiteral("<wieder da %1>").arg(++round);
    board.send(marker.toUtf8());
    return waitUntil([&] { return terminalText(form).contains(marker); });
}

QMessageBox* openQuestion() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void connectTo(MainForm& form, const QString& port) {
    form.ui.ed_port->setText(port);
    click(form.ui.btn_connection);
}

bool connectToPrompt(MainForm& form, const QString& port) {
    form.show();
    connectTo(form, port);
    return waitUntil([&] { return terminalText(form).contains(">>> "); }, 5000);
}

QString terminalText(const MainForm& form) {
    return form.ui.terminal->toPlainText();
}

QStringList itemTexts(const QAbstractItemView* list) {
    QStringList texts;
    const QAbstractItemModel* model = list->model();
    for (int i = 0; model && i < model->rowCount(); ++i)
        texts << model->index(i, 0).data().toString();
    return texts;
}

QModelIndex entryIndex(MainForm& form, const QString& name) {
    const QAbstractItemModel* model = form.ui.filelist->model();
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, name, -1, Qt::MatchExactly);
    return found.size() == 1 ? found.first() : QModelIndex();
}

bool selectEntry(MainForm& form, const QString& name) {
    const QModelIndex index = entryIndex(form, name);
    if (!index.isValid())
        return false;
    form.ui.filelist->setCurrentIndex(index);
    return true;
}

bool entryIsFolder(MainForm& form, const QString& name) {
    return entryIndex(form, name).data(BoardEntryModel::FolderRole).toBool();
}

qint64 entrySize(MainForm& form, const QString& name) {
    const QVariant size = entryIndex(form, name).data(BoardEntryModel::SizeRole);
    return size.isValid() ? size.toLongLong() : -1;
}

void doubleClickEntry(MainForm& form, const QString& name) {
    QListView* list = form.ui.filelist;
    const QPoint at = list->visualRect(entryIndex(form, name)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

bool listFiles(MainForm& form) {
    click(form.ui.btn_listfiles);
    return boardIdle(form);
}

void answerInputSoon(QObject* context, const QString& text) {
    auto* watch = new QTimer(context);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            watch->deleteLater();
            if (text.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(text);
                dialog->accept();
            }
            return;
        }
    });
    watch->start(5);
    // A dialog that never came leaves nothing behind to answer a later one.
    QTimer::singleShot(5000, watch, &QObject::deleteLater);
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
}

BoardSession::BoardSession() {
    form.show();
    connectTo(form, board.path());
    // The board shows its prompt, as one the user has seen waiting: work on it sends exactly
    // its own bytes, no Ctrl-C first.
    board.send("\r\n>>> ");
    waitUntil([this] { return form.serial->lastReceived().endsWith(">>> "); }, 10000);
    click(form.ui.btn_terminaldel);
}

void answerDialogSoon(QObject* context, const QString& path, QString* seen) {
    auto* watch = new QTimer(context);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, path, seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            watch->deleteLater();
            if (seen)
                *seen = dialog->windowTitle() + "|" + dialog->nameFilters().join(";;");
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
            return;
        }
    });
    watch->start(5);
    // A dialog that never came leaves nothing behind to answer a later one.
    QTimer::singleShot(5000, watch, &QObject::deleteLater);
}

void whenProgressReaches(MainForm& form, int value, std::function<void()> act) {
    auto* watch = new QTimer(&form);
    QObject::connect(watch, &QTimer::timeout, watch, [&form, value, act, watch] {
        if (form.ui.progbar_upload->value() >= value) {
            watch->stop();
            watch->deleteLater();
            act();
        }
    });
    watch->start(1);
}
