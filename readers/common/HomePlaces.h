#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include "readers/common/BrowserPlaces.h"
#include <QString>
#include <QStringList>
#include <span>

// The home whose standard places a scan without a folder reads: this user's own, or the home of
// another user copied from a Linux or macOS disk.
enum class THomeSystem { Linux, MacOS };

struct THome {
    THomeSystem System = THomeSystem::Linux;
    QString Folder;  // empty: this user's own home, found as BrowserPlaces finds it
    bool Examined() const { return !Folder.isEmpty(); }
};

// A browser's places in a macOS home, below the home folder. Each reader's entries mean what its
// Linux places mean (a database, a profile folder, a folder of profile folders, a folder holding
// profiles.ini); empty for a browser that has none there.
std::span<const TPlace> MacPlaces(TBrowserID ABrowser);

// The paths of a reader's standard places in AHome: ALinuxPlaces, or the browser's macOS places in
// a macOS home.
QStringList HomePlacePaths(const THome &AHome, TBrowserID ABrowser, std::span<const TPlace> ALinuxPlaces);

// True when APath names an existing entry that, with "." and ".." folded and every symbolic link
// followed, lies inside AFolder (whose own links are followed too). The files found in an examined
// home, and the paths its files name, are read only when they do.
bool PathInsideFolder(const QString &APath, const QString &AFolder);

// AFiles without those outside AFolder, each left out with a skip line.
QStringList FilesInsideFolder(const QStringList &AFiles, const QString &AFolder);
