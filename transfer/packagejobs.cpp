#include "transfer/packagejobs.h"

#include "board/boardexchange.h"
#include "board/replytext.h"
#include "transfer/boardfiles.h"
#include "transfer/jobreport.h"
#include "transfer/jobs.h"

void runPackageTarget(BoardFiles& board, JobReport& report, std::optional<PackageTarget>& target,
                      QString& why) {
    Q_UNUSED(report);
    try {
        const QStringList output = board.exchange().ask(packageTargetStatement());
        target = readPackageTarget(output);
        if (!target) {
            const std::optional<QString> error = errorInOutput(output);
            why = error ? *error : QStringLiteral("unerwartete Antwort des Boards");
        }
    } catch (const std::exception& error) {
        why = QString::fromUtf8(error.what());
    }
}

void runPackageUploads(BoardFiles& board, JobReport& report, const QList<PackageUpload>& packages,
                       QList<PackageUploadResult>& results) {
    results.clear();
    for (int i = 0; i < packages.size(); ++i)
        results.append(PackageUploadResult());
    for (int i = 0; i < packages.size(); ++i) {
        if (board.stopRequested()) {
            results[i].stopped = true;
            continue;
        }
        TransferCounts counts;
        runUpload(board, report, packages[i].plan, JobLog::Quiet, counts);
        results[i].written = counts.done;
        results[i].unchanged = counts.unchanged;
        results[i].stopped = counts.stopped;
        results[i].complete = !counts.stopped && counts.failed == 0 && counts.notDone == 0;
    }
}
