#pragma once
#include "model/Zentu.QVT.Lib.Common.h"

// Where a record's times came from. Each reader produces its times in one kind (TTimeKind) that
// follows from its source and its ConvertTimeToLocal setting; TimeKindOf is the one table of them.
enum class TTimeSource : uint8_t {
    ChromiumHistory,   // Chrome, Edge, Brave, Opera, Vivaldi and Yandex "History" databases
    OperaTextHistory,  // old Opera's global_history.dat
    Places,            // Firefox, SeaMonkey and Pale Moon places.sqlite
    Mork,              // old Firefox's history.dat
    IndexDAT,          // Internet Explorer's History.IE5 index.dat
    WebCache,          // Internet Explorer's and the legacy Edge's WebCache database
    URLHistory,        // the system's URL history service
    SafariXml,         // Safari's History.plist in the XML form
    SafariBinary,      // Safari's History.plist in the binary form
    SafariDatabase,    // Safari's History.db (macOS)
    HistoryFile,       // the lines of a history file (.qvd)
};

TTimeKind TimeKindOf(TTimeSource ASource, bool AConvertTimeToLocal);
