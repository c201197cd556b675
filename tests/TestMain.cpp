#include <QCoreApplication>
#include <gtest/gtest.h>

// Every engine test gets an event loop and the application's paths, without a window system.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
