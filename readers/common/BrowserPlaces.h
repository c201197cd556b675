#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <QString>
#include <span>
#include <vector>

// Where browsers keep their profiles for this user on this platform, and the small path steps
// the readers share.

// The folder a standard place is counted from.
enum class TPlaceRoot {
    Home,          // the home folder
    Config,        // $XDG_CONFIG_HOME, else ~/.config
    ChromeConfig,  // $CHROME_CONFIG_HOME, else as Config
};

struct TPlace {
    TPlaceRoot Root;
    const char *Relative;  // below the root, "/"-separated
};

QString HomeFolder();
// AHome: the home folder of another user being examined; empty for this user's own. The
// variables that move this user's folders ($XDG_CONFIG_HOME, $CHROME_CONFIG_HOME) say nothing of
// another home, whose places are always those below it.
QString PlaceRoot(TPlaceRoot ARoot, const QString &AHome = QString());
QString PlacePath(const TPlace &APlace, const QString &AHome = QString());

// Where a Chromium-family browser keeps its user-data folders (each holds "Local State" and the
// profile folders), every channel and package kind: on Linux from a place root, on Windows below
// the local application-data folder (Opera: the roaming one, and its folders are searched whole,
// for it keeps no profile folders).
struct TUserDataPlaces {
    std::span<const TPlace> Linux;
    std::span<const char *const> Windows;
};
TUserDataPlaces ChromiumUserDataPlaces(TBrowserID ABrowser);

// The folders that may hold Firefox's profiles.ini here, in the order they are looked at.
const std::vector<TPlace> &FirefoxProfileFolders();

// APath with exactly one trailing "/" (an empty path stays empty).
QString WithTrailingDelimiter(const QString &APath);

// The folder of the running program, or empty when there is no application object to ask.
QString ProgramFolder();
