#include "uitest.h"

#include "app/mainform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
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

QStringList itemTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
}

BoardSession::BoardSession() {
    form.show();
    connectTo(form, board.path());
    click(form.ui.btn_terminaldel);
}

void answerDialogSoon(QObject* context, const QString& path, QString* seen) {
    QTimer::singleShot(200, context, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                continue;
            if (seen)
                *seen = dialog->windowTitle() + "|" + dialog->nameFilters().join(";;");
            if (path.isEmpty()) {
                dialog->reject();
                continue;
            }
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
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
