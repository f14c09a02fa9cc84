// The GDAL progress listener: bar and labels follow GDAL's progress, an abort stops it.
#include "app/GDALListener.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

TEST(CGDALListener, ProgressUpdatesOnChangeAndStopsOnAbort)
{
    QProgressBar bar;
    bar.setRange(0, 100);
    auto* pMessage = new QLabel;
    QLabel percent;
    CGDALListener listener(&bar, pMessage, &percent);
    QSignalSpy changes(&bar, &QProgressBar::valueChanged);

    EXPECT_EQ(1, CGDALListener::Progress(0.5, "Building overviews", &listener));
    EXPECT_EQ(1, CGDALListener::Progress(0.505, "Building overviews", &listener));
    EXPECT_EQ(1, changes.count());
    EXPECT_EQ(50, bar.value());
    EXPECT_EQ("50 %", percent.text());
    EXPECT_EQ("Building overviews", pMessage->text());

    // A label that goes away while GDAL works is left alone.
    delete pMessage;
    EXPECT_EQ(1, CGDALListener::Progress(0.75, "Next stage", &listener));
    EXPECT_EQ(75, bar.value());

    listener.m_nAbort = 1;
    EXPECT_EQ(0, CGDALListener::Progress(0.75, nullptr, &listener));
    EXPECT_EQ(0, CGDALListener::Progress(0.9, nullptr, &listener));
    EXPECT_EQ(75, bar.value());
    EXPECT_EQ(1, CGDALListener::Progress(0.9, nullptr, nullptr));
}
