#include "model/TimeKind.h"
#include <gtest/gtest.h>

TEST(TimeKind, EveryReaderAndSetting)
{
    using S = TTimeSource;
    using K = TTimeKind;
    struct Case { S Source; bool ToLocal; K Kind; };
    const Case cases[] = {
        {S::ChromiumHistory, true, K::Local},   {S::ChromiumHistory, false, K::Utc},
        {S::OperaTextHistory, true, K::Local},  {S::OperaTextHistory, false, K::Utc},
        {S::Places, true, K::Local},            {S::Places, false, K::Utc},
        {S::Mork, true, K::Local},              {S::Mork, false, K::Utc},
        {S::IndexDAT, true, K::Local},          {S::IndexDAT, false, K::Utc},
        {S::WebCache, true, K::Local},          {S::WebCache, false, K::Utc},
        {S::URLHistory, true, K::Local},        {S::URLHistory, false, K::Utc},
        {S::SafariXml, true, K::Local},         {S::SafariXml, false, K::Utc},
        {S::SafariBinary, true, K::Local},      {S::SafariBinary, false, K::Utc},
        {S::SafariDatabase, true, K::Local},    {S::SafariDatabase, false, K::Utc},
        {S::HistoryFile, true, K::Local},       {S::HistoryFile, false, K::Local},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimeKindOf(c.Source, c.ToLocal), c.Kind) << int(c.Source) << " " << c.ToLocal;
    // A record nobody marked, as a history file's line gives, holds local time.
    EXPECT_EQ(TURLRecord()._TimeKind, TimeKindOf(TTimeSource::HistoryFile, true));
}
