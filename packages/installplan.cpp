/*
 * Orders fetched packages for installation by a depth-first walk from each root, adding a package
 * once its dependencies have been visited. A package that can't be installed stays in the plan
 * with its problem, which passes up to those that need it. Loops are cut and noted.
 */
#include "packages/installplan.h"

#include <QHash>
#include <QSet>

namespace {

// Holds pointers into the fetched list, which must stay unchanged while the walk runs.
struct Planner {
    QHash<QString, const FetchedPackage*> byKey;
    QHash<QString, int> placed; // key → index in plan.packages
    QSet<QString> onPath;
    QStringList path; // names, for the loop's note
    InstallPlan plan;

    // Places `key` after what it needs; its index in the plan, or -1 where it isn't known.
    int place(const QString& key) {
        const auto found = byKey.constFind(key);
        if (found == byKey.constEnd())
            return -1;
        const FetchedPackage& package = **found;
        // A package needed by several others, or named twice among the roots, is placed once and
        // keeps its first index.
        if (placed.contains(key))
            return placed.value(key);
        onPath.insert(key);
        path.append(package.name);
        QString problem = package.problem;
        for (const QString& dep : package.deps) {
            // A dependency still on the path leads back to a package being placed. With A needing
            // B and B needing A, the note reads "A → B → A"; the edge is skipped and gives B no
            // problem.
            if (onPath.contains(dep)) {
                const FetchedPackage& back = *byKey.value(dep);
                const int from = path.indexOf(back.name);
                plan.notes.append(QStringLiteral("Abhängigkeitsschleife beendet: %1 → %2")
                                      .arg(path.mid(from).join(QStringLiteral(" → ")), back.name));
                continue;
            }
            const int index = place(dep);
            const QString depName =
                index >= 0 ? plan.packages[index].name : byKey.value(dep, &package)->name;
            if (problem.isEmpty() && (index < 0 || !plan.packages[index].problem.isEmpty()))
                problem = QStringLiteral("Abhängigkeit %1 nicht installierbar").arg(depName);
        }
        onPath.remove(key);
        path.removeLast();
        // Appended after the loop, so dependencies placed there have lower indexes.
        plan.packages.append({package.name, package.version, package.files, problem});
        placed.insert(key, int(plan.packages.size()) - 1);
        return int(plan.packages.size()) - 1;
    }
};

} // namespace

InstallPlan planInstall(const QStringList& roots, const QList<FetchedPackage>& fetched) {
    Planner planner;
    // All keys must be known before the first place(); of two packages with the same key the later
    // one counts.
    for (const FetchedPackage& package : fetched)
        planner.byKey.insert(package.key, &package);
    for (const QString& root : roots)
        planner.place(root);
    return planner.plan;
}
