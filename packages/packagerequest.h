#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the user (or a package's "deps") names to install, and the addresses it leads to, as
// MicroPython's package index and its mip installer lay them out.

// The index unless the environment or the window's setting names another.
inline const char* const defaultPackageIndex = "https://micropython.org/pi/v2";
// Where "github:" requests are fetched from.
inline const char* const defaultGithubBase = "https://raw.githubusercontent.com";

// One thing to install.
struct PackageRequest {
    enum Kind {
        Index, // a name in the index: {index}/package/{mpy}/{name}/{version}.json
        Url,   // http(s)://, github:, gitlab: a package.json, or a single .py/.mpy file
    };
    Kind kind = Index;
    QString source;  // the name, or the URL as given (without "@version")
    QString version; // empty: the latest (Index) or HEAD (github:, gitlab:)

    // A single .py or .mpy file rather than a package.json.
    bool singleFile() const;
    // The package's name in lines for the user: the index name, else the source as given.
    QString displayName() const { return source; }
    // Two requests naming the same package are installed once.
    QString key() const { return source + QLatin1Char('@') + version; }
};

// Parses one request: "name", "name@version", "github:org/repo[/path][@ref]",
// "gitlab:org/repo[/path][@ref]", "http(s)://…[@version]". Nothing, with `why` set, when
// the text is none of these.
std::optional<PackageRequest> parsePackageRequest(const QString& text, QString* why = nullptr);
// A dependency as a package.json lists it: [name or URL, version].
std::optional<PackageRequest> dependencyRequest(const QString& name, const QString& version,
                                                QString* why = nullptr);

// "github:org/repo/path" and "gitlab:org/repo/path" as https addresses at `ref` (HEAD when
// empty); `githubBase` stands in for https://raw.githubusercontent.com. Other URLs are
// returned as they are.
QString rewriteSourceUrl(const QString& url, const QString& ref, const QString& githubBase);

// Where the package's description (or, for a single file, the file) comes from. `mpy` is the
// .mpy version as a number, or "py" for the source.
QString packageUrl(const PackageRequest& request, const QString& index, const QString& mpy,
                   const QString& githubBase);
// The folder a package.json's relative URLs are relative to, before rewriting: the request's URL
// (as given, with "/package.json" where it was added) without its last part.
QString packageBase(const PackageRequest& request, const QString& index, const QString& mpy);
// An entry of "urls": absolute, "github:"/"gitlab:", or relative to `base` (packageBase()).
QString entryUrl(const QString& url, const QString& base, const QString& ref,
                 const QString& githubBase);
// A file of the index by the leading hex digits of its SHA-256.
QString indexFileUrl(const QString& index, const QString& shortHash);
// The target path of a single-file request: the file's name.
QString singleFileTarget(const PackageRequest& request);

// Why a target path from the network must not be written below the library folder (absolute,
// a part empty, "." or "..", a backslash or a control character); nothing when it is fine.
std::optional<QString> targetPathProblem(const QString& path);
// Whether `hash` is the leading hex digits (4 to 64, lower case) of a SHA-256.
bool isShortHash(const QString& hash);
// `path` (checked) inside the board folder `folder`.
QString targetOnBoard(const QString& folder, const QString& path);
// The index address as set: a trailing slash dropped.
QString normalizedIndex(const QString& index);
