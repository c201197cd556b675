#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"

// A record list of the tests' own: its refresh has nothing to read.
class TestBrowser : public TQVT_Browser {
public:
    explicit TestBrowser(TBrowserID AID = bidNone) : TQVT_Browser(nullptr) { SetBrowserID(AID); }
    void RefreshData() override {}
};
