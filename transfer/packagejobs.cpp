/*
 * Gives the engine's jobs the two board steps of installing packages: asking where they go, and
 * uploading them through runUpload(). Standard exceptions and failed uploads come back in the
 * returned values, so the caller reads the outcome there.
 */
#include "transfer/packagejobs.h"

#include "board/board.h"
#include "transfer/jobreport.h"
#include "transfer/jobs.h"

PackageTargetAnswer runPackageTarget(Board& board, JobReport& report) {
    Q_UNUSED(report);
    PackageTargetAnswer answer;
    try {
        answer.target = board.packageTarget();
    } catch (const BoardError& error) {
        answer.why = error.reason();
    } catch (const std::exception& error) {
        answer.why = QString::fromUtf8(error.what());
    }
    return answer;
}

QList<PackageUploadResult> runPackageUploads(Board& board, JobReport& report,
                                             const QList<PackageUpload>& packages) {
    QList<PackageUploadResult> results;
    for (const PackageUpload& package : packages) {
        PackageUploadResult result;
        // Asked again for each package: once a stop is requested, the remaining ones are marked
        // stopped without touching the board, and results still match packages by index.
        if (board.stopRequested()) {
            result.stopped = true;
        } else {
            const TransferCounts counts = runUpload(board, report, package.plan, JobLog::Quiet);
            result.written = counts.done;
            result.unchanged = counts.unchanged;
            result.stopped = counts.stopped;
            result.complete = counts.complete();
        }
        results << result;
    }
    return results;
}
