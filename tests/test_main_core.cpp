#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // the runs the tests make (and the programs they start) are kept in a history of their own,
    // never in the user's, when the test is run without CTest's setting
    QTemporaryDir history;
    if (!qEnvironmentVariableIsSet("LORA_HISTORY_DB") && history.isValid())
        qputenv("LORA_HISTORY_DB", history.filePath("history.db").toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
